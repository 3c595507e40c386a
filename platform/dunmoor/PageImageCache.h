#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QRectF>

#include <functional>

// Identity of a cached page image: page, pixel scale (quantised) and render kind.
struct PageImageKey {
    int page = -1;
    qint64 scale = 0;
    int kind = 0;

    static PageImageKey make(int page, double pixelScale, int kind);
    bool operator==(const PageImageKey&) const = default;
};
size_t qHash(const PageImageKey& key, size_t seed = 0);

// One rendered image: `pixmap` shows `pixelRect` of the page drawn at `pixelScale` pixels per unit.
struct PageImage {
    QPixmap pixmap;
    QRect pixelRect;
    double pixelScale = 1.0;
    bool complete = true;

    QRectF unitRect() const;
    qint64 cost() const;
};

// Least-recently-used store of page images whose cost is their bytes. Eviction keeps the newest
// entry even when it alone exceeds the budget, and the entries the keep test holds (those on
// screen), however many. GUI thread only.
class PageImageCache final {
public:
    explicit PageImageCache(qint64 budgetBytes);

    // The entry of `key` (marked as just used), or null.
    const PageImage* find(const PageImageKey& key);
    // Stores or replaces the entry of `key`, then evicts the least recently used others over budget.
    void insert(const PageImageKey& key, const PageImage& image);
    void remove(const PageImageKey& key);
    // Every entry of a page; kind -1 means any kind.
    void removePage(int page, int kind = -1);
    QList<PageImageKey> keysOfPage(int page, int kind) const;
    void clear();
    qint64 cost() const;
    qint64 budget() const;
    void setBudget(qint64 budgetBytes);
    void setKeep(std::function<bool(const PageImageKey&)> keep) { m_keep = std::move(keep); }
    int count() const;

private:
    struct Slot {
        PageImage image;
        quint64 lastUse = 0;
    };
    void evict(const PageImageKey& keep);

    QHash<PageImageKey, Slot> m_slots;
    qint64 m_budget;
    qint64 m_cost = 0;
    quint64 m_clock = 0;
    std::function<bool(const PageImageKey&)> m_keep;
};
