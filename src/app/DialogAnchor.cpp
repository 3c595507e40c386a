/*
 * Holds one replaceable function for the process and calls it per request, answering null while it
 * is empty.
 */
#include "app/DialogAnchor.h"

namespace {

DialogAnchor::Anchor& storedAnchor()
{
    static DialogAnchor::Anchor anchor;
    return anchor;
}

} // namespace

void DialogAnchor::set(Anchor anchor)
{
    storedAnchor() = std::move(anchor);
}

QWidget* DialogAnchor::window()
{
    const Anchor& anchor = storedAnchor();
    return anchor ? anchor() : nullptr;
}
