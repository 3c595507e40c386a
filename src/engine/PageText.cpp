#include "engine/PageText.h"

#include <algorithm>

int PageText::toEngine(int offset) const
{
    return engineIndex.isEmpty() ? 0 : engineIndex.at(std::clamp(offset, 0, size()));
}

int PageText::fromEngine(int index) const
{
    // The first offset whose engine index is past `index`, one back.
    const auto after = std::upper_bound(engineIndex.cbegin(), engineIndex.cend(), index);
    return std::clamp(int(after - engineIndex.cbegin()) - 1, 0, size());
}
