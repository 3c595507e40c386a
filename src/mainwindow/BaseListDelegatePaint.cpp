/*
 * Draws a row from the record under Qt::UserRole, with paint choosing the list or the icon layout.
 * Both layouts take their rectangles from the geometry functions that hit testing uses and share
 * the helpers for the state icons and the main picture. The hover and pressed flags come from
 * editorEvent and count only on a row the style reports as hovered. List rows also record their
 * highlight in a process-wide list of row numbers, so how a row is drawn depends on how the row
 * above was last painted.
 */
#include "mainwindow/BaseListDelegate.h"

#include "app/GuiUtil.h"
#include "app/ToolUtil.h"
#include "mainwindow/CoverLoader.h"

#include "dunmoor/RenderUtil.h"

#include <QApplication>
#include <QFileInfo>
#include <QListView>
#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace {

// Must equal the folder constant in the event handling code, or clicks and pictures would disagree
// about which rows are folders.
constexpr int Folder = 1;
const QString Images = QStringLiteral(":/homePage/img/homePage/");

// Holds bare row numbers without a view or model. paintListItem alone changes it, and a number
// leaves only when a row of that number is next painted without highlight.
QList<int>& highlighted()
{
    static QList<int> rows;
    return rows;
}

// SVG pictures are drawn once per size, not once per row and paint.
QPixmap svgPixmap(const QString& name, const QSize& size)
{
    // The size is part of the key, so the same picture at 32x32 and 88x128 has two entries, and
    // the "svg" part keeps them apart from those of imagePixmap. The cache may discard entries at
    // any time; the picture is then drawn again.
    const QString key = QStringLiteral("homeList/svg/%1/%2x%3").arg(name).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = GuiUtil::dpiPixmap(Images + name, size);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// The aspect ratio is kept, so the result can be smaller than the requested size in one direction.
QPixmap imagePixmap(const QString& name, const QSize& size)
{
    const QString key = QStringLiteral("homeList/img/%1/%2x%3").arg(name).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(Images + name).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

void drawCentred(QPainter* painter, const QRect& rect, const QPixmap& pixmap)
{
    // On whole pixels and at its own size the picture is copied, not filtered.
    const QSizeF size = pixmap.deviceIndependentSize();
    const QPointF topLeft(std::round(rect.x() + (rect.width() - size.width()) / 2.0),
                          std::round(rect.y() + (rect.height() - size.height()) / 2.0));
    painter->drawPixmap(topLeft, pixmap);
}

// The white fill covers what the base class has painted in the row. The pen is left off so that
// the rounded backgrounds get no outline.
void setupPainter(QPainter* painter, const QRect& row)
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter->fillRect(row, QColor(0xFF, 0xFF, 0xFF));
    painter->setPen(Qt::NoPen);
}

// Leaves the text colour set as pen, so shapes have to be drawn before text or reset the pen.
// Shortening in the middle keeps the start of a name and its extension visible.
void drawText(QPainter* painter, const QRect& rect, const QString& text, const QColor& colour, int flags)
{
    painter->setPen(colour);
    painter->drawText(rect, flags | Qt::TextSingleLine,
                      GuiUtil::elidedText(text, painter->font(), rect.width(), Qt::ElideMiddle));
}

const QColor NameColour(50, 52, 56);
const QColor DetailColour(102, 103, 105);

} // namespace

QList<int> BaseListDelegate::highlightedRows()
{
    return highlighted();
}

void BaseListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows without a file record keep this standard look; for the others the fill in setupPainter
    // paints over it.
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant data = index.data(Qt::UserRole);
    if (data.metaType() != QMetaType::fromType<CloudFilePropInfo>())
        return;
    const CloudFilePropInfo info = data.value<CloudFilePropInfo>();
    // The layouts change font, pen, brush and render hints, which must not leak into the next row
    // the view paints.
    painter->save();
    if (iconMode())
        paintIconItem(painter, option, info);
    else
        paintListItem(painter, option, index, info);
    painter->restore();
}

// `first` must be the first of an icon's three images. Pressed wins over hovered: StarFalse is 6,
// so a pressed star gives image 8. The flags are shared by all rows, and without rowHovered every
// active row would show the effect at once.
const QPixmap& BaseListDelegate::statePixmap(int first, bool hovered, bool pressed, bool rowHovered) const
{
    if (pressed && rowHovered)
        return m_pixmaps[first + 2];
    if (hovered && rowHovered)
        return m_pixmaps[first + 1];
    return m_pixmaps[first];
}

// Set pins and stars are visible at all times, while the icons that offer an action appear only on
// a hovered or selected row. Both pin cases use the same image, so a pinned file differs by
// showing it permanently.
void BaseListDelegate::paintIcons(QPainter* painter, const IconHits& rects, const CloudFilePropInfo& info,
                                  bool rowHovered, bool rowActive) const
{
    const QPixmap& pin = statePixmap(Top, m_pinHovered, m_pinPressed, rowHovered);
    if (info.pinned)
        painter->drawPixmap(rects.pin, pin);
    if (info.starred)
        painter->drawPixmap(rects.star, statePixmap(StarTrue, m_starHovered, m_starPressed, rowHovered));
    if (!rowActive)
        return;
    if (!info.starred)
        painter->drawPixmap(rects.star, statePixmap(StarFalse, m_starHovered, m_starPressed, rowHovered));
    // Cloud files are never pinned.
    if (!info.pinned && info.fileId.isEmpty())
        painter->drawPixmap(rects.pin, pin);
    painter->drawPixmap(rects.option, statePixmap(Option, m_optionHovered, m_optionPressed, rowHovered));
}

void BaseListDelegate::paintMainPicture(QPainter* painter, const QRect& iconRect, const QRect& coverRect,
                                        const CloudFilePropInfo& info) const
{
    // The lock comes first, so a locked file never shows its cover, even if one could be loaded.
    if (info.locked) {
        painter->drawPixmap(iconRect, svgPixmap(QStringLiteral("lock.svg"), iconRect.size()));
        return;
    }
    CoverLoader* covers = CoverLoader::instance();
    if (!covers->isMissing(info.coverPath)) {
        const QPixmap pixmap = covers->cover(info.coverPath, coverRect.size(), RenderUtil::winDpiScale());
        // Without antialiasing the frame is a sharp line one pixel wide. It lies just outside the
        // cover: for columns 17 to 38 the adjusted rectangle puts the lines at 16 and 39, so the
        // picture does not cover them.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QColor(0xDB, 0xDC, 0xE0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(coverRect.adjusted(-1, -1, 0, 0));
        painter->setPen(Qt::NoPen);
        painter->setRenderHint(QPainter::Antialiasing, true);
        // Still being read: the empty frame holds its place until the picture comes.
        if (!pixmap.isNull())
            drawCentred(painter, coverRect, pixmap);
        return;
    }
    painter->drawPixmap(iconRect, svgPixmap(QStringLiteral("file.svg"), iconRect.size()));
}

void BaseListDelegate::paintListItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                     const CloudFilePropInfo& info) const
{
    const QRect& r = option.rect;
    setupPainter(painter, r);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // The background follows `pointed`, which includes the real cursor position, while the action
    // icons further down need the hover state or a selection.
    const bool pointed = hovered || cursorInside(r);
    const int row = index.row();
    QList<int>& rows = highlighted();
    // The list is updated before the neighbour is looked up. With row 4 in it, row 5 leaves out
    // the line at its top; row 0 has no neighbour above and draws its line.
    if (selected || pointed) {
        if (!rows.contains(row))
            rows.append(row);
    } else {
        rows.removeAll(row);
    }

    // No line under a highlighted row: its background ends there.
    if (!rows.contains(row - 1)) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QColor(244, 245, 246));
        painter->drawLine(r.x() + 12, r.y(), r.right() - 12, r.y());
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
    }
    // Painted after the line, so a highlighted row also covers the line at its own top. Selection
    // wins over hover for the colour.
    if (selected || pointed) {
        painter->setBrush(QColor(selected ? 0xECEEF0 : 0xF4F5F7));
        painter->drawRoundedRect(r, 4, 4);
    }

    const int hidden = hiddenColumns();
    const ListRects rects = listRects(r, hidden);
    const bool active = hovered || selected;
    if (info.kind == Folder) {
        if (active)
            painter->drawPixmap(rects.option, statePixmap(Option, m_optionHovered, m_optionPressed, hovered));
        painter->drawPixmap(rects.mainIcon, svgPixmap(QStringLiteral("folder.svg"), rects.mainIcon.size()));
    } else {
        paintIcons(painter, {rects.pin, rects.star, rects.option}, info, hovered, active);
        paintMainPicture(painter, rects.mainIcon, rects.cover, info);
        if (!info.fileId.isEmpty()) {
            painter->drawPixmap(rects.locationIcon, imagePixmap(QStringLiteral("cloud.png"), rects.locationIcon.size()));
        } else {
            // The picture is requested at screen resolution and fitted into the logical rectangle:
            // at a scale of 1.5 it is asked for at 30 by 30 and drawn into 20 by 20.
            const double scale = RenderUtil::winDpiScale();
            const QSize size(qRound(rects.locationIcon.width() * scale), qRound(rects.locationIcon.height() * scale));
            painter->drawPixmap(rects.locationIcon, svgPixmap(QStringLiteral("list-folder.svg"), size));
        }
    }

    const int textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    drawText(painter, rects.name, info.fileName, NameColour, textFlags);
    // For a cloud folder the location text is empty, so nothing appears here.
    drawText(painter, rects.location, locationText(info), DetailColour, textFlags);
    if (info.kind == Folder)
        return;
    if (!(hidden & DateColumn))
        drawText(painter, rects.date, dateText(info), DetailColour, textFlags);
    // A negative size is raised to 0 before the cast, since -1 as quint64 would read as an
    // enormous file.
    if (!(hidden & SizeColumn))
        drawText(painter, rects.size, ToolUtil::fileSizeText(quint64(qMax<qint64>(0, info.fileSize)), 1), DetailColour,
                 textFlags);
}

void BaseListDelegate::paintIconItem(QPainter* painter, const QStyleOptionViewItem& option,
                                     const CloudFilePropInfo& info) const
{
    const QRect& r = option.rect;
    setupPainter(painter, r);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const bool pointed = hovered || cursorInside(r);
    // Cards have gaps instead of divider lines, so this layout neither reads nor changes the list
    // of highlighted rows.
    painter->setBrush(QColor(selected ? 0xECEEF0 : pointed ? 0xF4F5F7 : 0xFFFFFF));
    painter->drawRoundedRect(r, 8, 8);

    const IconRects rects = iconRects(r);
    const bool active = hovered || selected;
    if (info.kind == Folder) {
        if (active)
            painter->drawPixmap(rects.option, statePixmap(Option, m_optionHovered, m_optionPressed, hovered));
        painter->drawPixmap(rects.thumbnail, svgPixmap(QStringLiteral("folder.svg"), rects.thumbnail.size()));
    } else {
        paintIcons(painter, {rects.pin, rects.star, rects.option}, info, hovered, active);
        // Lock, cover and file picture share one rectangle here, whereas a list row has a square
        // for the icons and a narrower one for the cover.
        paintMainPicture(painter, rects.thumbnail, rects.thumbnail, info);
    }
    drawText(painter, rects.name, info.fileName, NameColour, Qt::AlignCenter);
    if (info.kind != Folder)
        drawText(painter, rects.date, dateText(info), DetailColour, Qt::AlignCenter);
}
