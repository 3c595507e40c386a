#pragma once

#include <QHash>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QVariant>

class QPainter;

namespace Qtitan {

class RibbonGallery;
class RibbonGalleryGroup;

// One cell of a gallery. Separator items start a new row and show their caption as a heading.
class RibbonGalleryItem {
public:
    RibbonGalleryItem();
    virtual ~RibbonGalleryItem();

    virtual QVariant data(int role) const;
    virtual void setData(int role, const QVariant& value);
    // Paints the item into rect; the default draws the icon, or the caption when there is none.
    virtual void draw(QPainter* painter, RibbonGallery* gallery, QRect rect, bool enabled, bool selected,
                      bool pressed, bool checked);

    QString caption() const;
    void setCaption(const QString& caption);
    QString toolTip() const;
    void setToolTip(const QString& toolTip);
    QIcon icon() const;
    void setIcon(const QIcon& icon);
    bool isSeparator() const;
    void setSeparator(bool separator);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    RibbonGalleryGroup* group() const;

private:
    friend class RibbonGalleryGroup;
    QHash<int, QVariant> m_data;
    bool m_separator = false;
    bool m_enabled = true;
    RibbonGalleryGroup* m_group = nullptr;
};

} // namespace Qtitan
