/*
 * Builds a pop-up of colour swatches with extra entries below them and turns a pick into
 * colorChange. The gallery, the colour dialog and the screen picker all end in choose, which keeps
 * the colour for currentColor and then announces it. The transparent entry emits the signal
 * directly, so currentColor still gives the last colour that went through choose.
 */
#include "widgets/PopupColorMenu.h"

#include "app/GuiUtil.h"
#include "ribbon/RibbonGallery.h"
#include "ribbon/RibbonGalleryGroup.h"
#include "widgets/ColorPick.h"
#include "widgets/GalleryItemFontColor.h"
#include "widgets/ThemeColors.h"

#include <QColorDialog>
#include <QIcon>

PopupColorMenu::PopupColorMenu(QWidget* parent) : Qtitan::OfficePopupMenu(parent)
{
    setObjectName("PopupColorMenu");
    setWindowFlag(Qt::NoDropShadowWindowHint, true);

    m_group = new Qtitan::RibbonGalleryGroup(this);
    m_group->setSize(QSize(24, 24));
    m_group->addSeparator(tr("Theme Colors"));
    ThemeColors::addThemeColors(m_group, 0);
    m_group->addSeparator(tr("Standard Colors"));
    ThemeColors::addStandardColors(m_group);

    setFixedWidth(252);
    m_gallery = new Qtitan::RibbonGallery(this);
    QPalette pal = m_gallery->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    m_gallery->setPalette(pal);
    m_gallery->setColumnCount(10);
    m_gallery->setLabelsVisible(false);
    m_gallery->setFixedWidth(240);
    m_gallery->setScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gallery->setGalleryGroup(m_group);
    m_gallery->setMinimumHeight(m_gallery->sizeHint().height());
    addWidget(m_gallery);

    addSeparator();
    m_moreColors = addAction(GuiUtil::icon(":/img/common/moreColor.svg"), tr("More Colors..."));
    m_getColors = addAction(GuiUtil::icon(":/img/common/takeColor.svg"), tr("Get Colors..."));

    connect(m_gallery, &Qtitan::RibbonGallery::itemPressed, this, &PopupColorMenu::onItemPressed);
    connect(m_moreColors, &QAction::triggered, this, &PopupColorMenu::onMoreColors);
    connect(m_getColors, &QAction::triggered, this, &PopupColorMenu::onGetColors);
}

void PopupColorMenu::setTransparentEnabled(bool enable)
{
    // False does not take the entry out again, and a second true would insert another one.
    if (!enable)
        return;
    auto* transparent = new QAction(GuiUtil::icon(":/img/common/moreColor.svg"), tr("Fully Transparent"), this);
    insertAction(m_moreColors, transparent);
    connect(transparent, &QAction::triggered, this, [this] { emit colorChange(QColor(Qt::transparent)); });
}

QColor PopupColorMenu::currentColor() const
{
    return m_currentColor;
}

void PopupColorMenu::choose(const QColor& color)
{
    m_currentColor = color;
    // The colour is stored first, so a receiver that asks currentColor from its slot gets the new
    // one.
    emit colorChange(color);
}

void PopupColorMenu::onItemPressed(Qtitan::RibbonGalleryItem* item)
{
    // Items of another type, or a null one, fail the cast and change nothing.
    if (auto* swatch = dynamic_cast<GalleryItemFontColor*>(item))
        choose(swatch->color());
}

void PopupColorMenu::onMoreColors()
{
    // A cancelled dialog gives an invalid colour; receivers ignore it.
    choose(QColorDialog::getColor(Qt::white, nullptr, QString()));
}

void PopupColorMenu::onGetColors()
{
    // The picker lives on the stack for this one call, and its connection to choose goes away with
    // it.
    ColorPick picker(nullptr);
    connect(&picker, &ColorPick::pickColor, this, &PopupColorMenu::choose);
    picker.exec();
}

void PopupColorMenu::closeEvent(QCloseEvent* event)
{
    // The base class finishes its own close handling before the signal goes out.
    Qtitan::OfficePopupMenu::closeEvent(event);
    emit releaseFinished();
}
