#pragma once

#include "ribbon/OfficePopupMenu.h"

#include <QColor>

class QAction;
namespace Qtitan {
class RibbonGallery;
class RibbonGalleryGroup;
class RibbonGalleryItem;
} // namespace Qtitan

// The program's colour chooser: theme and standard swatches, the colour dialog, a screen
// picker and optionally "Fully Transparent". Its one output is colorChange.
class PopupColorMenu final : public Qtitan::OfficePopupMenu {
    Q_OBJECT
public:
    explicit PopupColorMenu(QWidget* parent = nullptr);

    // true adds "Fully Transparent" before "More Colors..."; call it once.
    void setTransparentEnabled(bool enable);
    QColor currentColor() const;
    Qtitan::RibbonGallery* gallery() const { return m_gallery; }
    Qtitan::RibbonGalleryGroup* galleryGroup() const { return m_group; }
    QAction* moreColorsAction() const { return m_moreColors; }
    QAction* getColorsAction() const { return m_getColors; }

signals:
    void colorChange(QColor color);
    void releaseFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onItemPressed(Qtitan::RibbonGalleryItem* item);
    void onMoreColors();
    void onGetColors();
    void choose(const QColor& color);

    QColor m_currentColor;
    Qtitan::RibbonGallery* m_gallery = nullptr;
    Qtitan::RibbonGalleryGroup* m_group = nullptr;
    QAction* m_moreColors = nullptr;
    QAction* m_getColors = nullptr;
};
