/*
 * Keeps page pixmaps in a hash by page, quantised scale and kind, and keeps a running sum of their
 * bytes. The sum is adjusted along with the slots, since evict relies on it and does not recount.
 * Finding or inserting stamps a slot from one rising clock, and evict drops the lowest stamps
 * first.
 */
#include "dunmoor/PageImageCache.h"

#include <cmath>

PageImageKey PageImageKey::make(int page, double pixelScale, int kind)
{
    // Scales computed from the same zoom differ only in the last bits; a millionth tells steps apart.
    return PageImageKey{page, std::llround(pixelScale * 1e6), kind};
}

size_t qHash(const PageImageKey& key, size_t seed)
{
    return qHashMulti(seed, key.page, key.scale, key.kind);
}

QRectF PageImage::unitRect() const
{
    // At 2 pixels per unit, pixels 100, 0, 400 x 600 cover units 50, 0, 200 x 300.
    return QRectF(pixelRect.x() / pixelScale, pixelRect.y() / pixelScale, pixelRect.width() / pixelScale,
                  pixelRect.height() / pixelScale);
}

qint64 PageImage::cost() const
{
    // Widened before multiplying so that a huge pixmap cannot overflow int; depths under 8 bits
    // count as one byte.
    return qint64(pixmap.width()) * pixmap.height() * std::max(1, pixmap.depth() / 8);
}

PageImageCache::PageImageCache(qint64 budgetBytes) : m_budget(budgetBytes) {}

const PageImage* PageImageCache::find(const PageImageKey& key)
{
    auto it = m_slots.find(key);
    if (it == m_slots.end())
        return nullptr;
    it->lastUse = ++m_clock;
    return &it->image;
}

void PageImageCache::insert(const PageImageKey& key, const PageImage& image)
{
    // Takes a replaced image's bytes out of the sum before the new ones are added.
    remove(key);
    m_slots.insert(key, Slot{image, ++m_clock});
    m_cost += image.cost();
    evict(key);
}

void PageImageCache::remove(const PageImageKey& key)
{
    auto it = m_slots.find(key);
    if (it == m_slots.end())
        return;
    m_cost -= it->image.cost();
    m_slots.erase(it);
}

void PageImageCache::removePage(int page, int kind)
{
    // Works on a copied key list, as remove erases from the hash.
    for (const PageImageKey& key : keysOfPage(page, kind))
        remove(key);
}

QList<PageImageKey> PageImageCache::keysOfPage(int page, int kind) const
{
    QList<PageImageKey> keys;
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it) {
        if (it.key().page == page && (kind < 0 || it.key().kind == kind))
            keys.append(it.key());
    }
    return keys;
}

void PageImageCache::clear()
{
    m_slots.clear();
    m_cost = 0;
}

qint64 PageImageCache::cost() const
{
    return m_cost;
}

qint64 PageImageCache::budget() const
{
    return m_budget;
}

void PageImageCache::setBudget(qint64 budgetBytes)
{
    m_budget = budgetBytes;
    // The default key has page -1, so here only the keep test spares entries.
    evict(PageImageKey{});
}

int PageImageCache::count() const
{
    return int(m_slots.size());
}

void PageImageCache::evict(const PageImageKey& keep)
{
    while (m_cost > m_budget) {
        auto oldest = m_slots.end();
        for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
            if (!(it.key() == keep) && (oldest == m_slots.end() || it->lastUse < oldest->lastUse) &&
                !(m_keep && m_keep(it.key())))
                oldest = it;
        }
        if (oldest == m_slots.end())
            return;
        m_cost -= oldest->image.cost();
        m_slots.erase(oldest);
    }
}
