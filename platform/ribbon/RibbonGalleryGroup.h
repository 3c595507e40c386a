#pragma once

#include <QList>
#include <QObject>
#include <QSize>

namespace Qtitan {

class RibbonGalleryItem;

// The items a gallery shows, in order; owns them.
class RibbonGalleryGroup final : public QObject {
    Q_OBJECT
public:
    explicit RibbonGalleryGroup(QObject* parent = nullptr);
    ~RibbonGalleryGroup() override;

    // Takes ownership; none is ignored.
    void appendItem(RibbonGalleryItem* item);
    RibbonGalleryItem* addSeparator(const QString& caption);
    void clear();
    int itemCount() const;
    RibbonGalleryItem* item(int index) const;
    int indexOf(const RibbonGalleryItem* item) const;

    QSize size() const;
    void setSize(const QSize& size);

signals:
    void changed();

private:
    QList<RibbonGalleryItem*> m_items;
    QSize m_size{64, 64};
};

} // namespace Qtitan
