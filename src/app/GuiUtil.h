#pragma once

#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

// Text measuring and pixmap helpers for widgets and items. GUI thread only.
class GuiUtil final : public QObject {
    Q_OBJECT
public:
    // Height of the text laid out as plain text in `width`, cut to an integer.
    static int textHeight(const QString& text, const QFont& font, int width);
    static int textHeightPx(const QString& text, int pixelSize, int width);
    static int textWidth(const QString& text, const QFont& font);
    static int textWidthPx(const QString& text, int pixelSize);
    static QString elidedText(const QString& text, const QFont& font, int width, Qt::TextElideMode mode);

    // The largest size of `image` that fits `box` keeping the aspect ratio, cut to integers.
    static QSize fitSize(const QSize& image, const QSize& box);
    // The file fitted into the rectangle at the display scale; null for an unreadable file.
    static QPixmap scaledPixmap(const QString& path, const QRect& rect);
    // An SVG drawn centred, as large as fits, on a transparent pixmap of exactly `size`.
    static QPixmap dpiPixmap(const QString& path, const QSize& size);
    static QCursor cursorFromPixmap(const QString& path, const QSize& size);
    // The icon of a file. Qt draws (and for SVG parses) an icon's pixmaps once per icon object, so
    // the program's own resource icons are one object each for the whole process: a tab's ribbon
    // finds them drawn by the tabs before it. Other files get an icon of their own. A resource icon
    // reads its file when first drawn or asked about.
    static QIcon icon(const QString& file);
    // Same size as the source; corners that leave the square are cut off.
    static QPixmap rotatedPixmap(const QPixmap& source, int angle);

private:
    static QFont appFontPx(int pixelSize);
};
