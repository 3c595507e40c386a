/*
 * Reads and writes the bag's texts, mapping positions counted from 1 to array indexes counted from
 * 0.
 */
#include "keelrun/KeelrunBag.h"

namespace Keelrun {

QString KeelrunBag::value(int position) const
{
    if (position < 1 || position > kSize)
        return {};
    return m_values[size_t(position - 1)];
}

void KeelrunBag::setValue(int position, const QString& text)
{
    if (position < 1 || position > kSize)
        return;
    m_values[size_t(position - 1)] = text;
}

} // namespace Keelrun
