#include "app/GuiUtil.h"

#include "dunmoor/RenderUtil.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QTransform>

#include <memory>

QFont GuiUtil::appFontPx(int pixelSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    return font;
}

namespace {

// An icon of a resource file that reads the file when first asked anything: the actions of ribbon
// pages and menus nobody has opened yet keep their pictures unread. Every question goes to the icon
// Qt makes of the file, with the answer it would give itself.
//
// SVG pictures are drawn here the way Qt draws an SVG icon, from one reading of the file. Qt's own
// icon reads the whole picture once to check it as it is made and again to draw it. For a file
// without a suffix (the status bar's) it also asks the MIME database, which matches the content
// against every rule it has: a quarter of a millisecond an icon on the way to the first page.
class FileIconEngine final : public QIconEngine {
public:
    explicit FileIconEngine(const QString& file) : m_file(file), m_svg(isSvg(file)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (!m_svg) {
            real().paint(painter, rect, Qt::AlignCenter, mode, state);
            return;
        }
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, svgPixmap(rect.size() * scale, mode, scale));
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (m_svg)
            return svgPixmap(size, mode, 1.0).size();
        return real().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (m_svg)
            return svgPixmap(size, mode, 1.0);
        return real().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // `size` is in device pixels here.
        if (m_svg)
            return svgPixmap(size, mode, scale > 0 ? scale : 1.0);
        return real().pixmap(scale > 0 ? size / scale : size, scale, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        m_svg = false;
        real().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        m_svg = false;
        real().addFile(fileName, size, mode, state);
    }
    QString key() const override { return QStringLiteral("FileIconEngine"); }
    QIconEngine* clone() const override
    {
        auto* copy = new FileIconEngine(m_file);
        copy->m_real = m_real;
        copy->m_read = m_read;
        copy->m_svg = m_svg;
        return copy;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        // An SVG picture has no sizes of its own, as with Qt's.
        if (m_svg)
            return {};
        return real().availableSizes(mode, state);
    }
    QString iconName() override { return m_svg ? QString() : real().name(); }
    bool isNull() override { return m_svg ? !renderer().isValid() : real().isNull(); }

private:
    static bool isSvg(const QString& file)
    {
        const QString suffix = QFileInfo(file).suffix();
        if (!suffix.isEmpty())
            return suffix.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
        QFile data(file);
        return data.open(QIODevice::ReadOnly) && data.read(512).contains("<svg");
    }

    QIcon& real()
    {
        if (!m_read) {
            m_read = true;
            m_real = isPng(m_file) ? pngIcon(m_file) : QIcon(m_file);
        }
        return m_real;
    }

    static bool isPng(const QString& file)
    {
        return QFileInfo(file).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    }

    // Qt asks every image plugin whether it reads a PNG before its own reader does, which loads
    // all ten of them with their libraries (8-10 ms on the way to the first page): read with
    // Qt's own reader alone. A file that is no PNG after all is left to Qt.
    static QIcon pngIcon(const QString& file)
    {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (image.isNull())
            return QIcon(file);
        QIcon icon;
        icon.addPixmap(QPixmap::fromImage(image));
        return icon;
    }

    QSvgRenderer& renderer()
    {
        if (!m_renderer)
            m_renderer = std::make_unique<QSvgRenderer>(m_file);
        return *m_renderer;
    }

    // `size` in device pixels; the picture keeps its proportions inside it.
    QPixmap svgPixmap(const QSize& size, QIcon::Mode mode, qreal scale)
    {
        const quint64 key = (quint64(size.width() & 0xFFFFF) << 40) | (quint64(size.height() & 0xFFFFF) << 20) |
                            (quint64(mode) << 16) | quint64(qRound(scale * 100) & 0xFFFF);
        if (const auto it = m_pixmaps.constFind(key); it != m_pixmaps.constEnd())
            return *it;
        QSvgRenderer& svg = renderer();
        if (!svg.isValid())
            return {};
        QSize actual = svg.defaultSize();
        if (!actual.isNull())
            actual.scale(size, Qt::KeepAspectRatio);
        if (actual.isEmpty())
            return {};
        QImage image(actual, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        svg.render(&painter);
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
            if (!generated.isNull())
                pixmap = generated;
        }
        pixmap.setDevicePixelRatio(scale);
        m_pixmaps.insert(key, pixmap);
        return pixmap;
    }

    QString m_file;
    QIcon m_real;
    bool m_read = false;
    bool m_svg = false;
    std::unique_ptr<QSvgRenderer> m_renderer;
    QHash<quint64, QPixmap> m_pixmaps; // by device size, mode and scale
};

} // namespace

QIcon GuiUtil::icon(const QString& file)
{
    // The table lives with the application: icons outliving it would be destroyed after it.
    static QHash<QString, QIcon>* icons = nullptr;
    if (!file.startsWith(QLatin1Char(':')) || !QCoreApplication::instance())
        return QIcon(file);
    if (!icons) {
        icons = new QHash<QString, QIcon>;
        qAddPostRoutine([] {
            delete icons;
            icons = nullptr;
        });
    }
    auto it = icons->constFind(file);
    if (it == icons->constEnd())
        it = icons->insert(file, QIcon(new FileIconEngine(file)));
    return *it;
}

int GuiUtil::textHeight(const QString& text, const QFont& font, int width)
{
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setPlainText(text);
    doc.setDocumentMargin(0);
    doc.setTextWidth(width);
    return static_cast<int>(doc.size().height());
}

int GuiUtil::textHeightPx(const QString& text, int pixelSize, int width)
{
    return textHeight(text, appFontPx(pixelSize), width);
}

int GuiUtil::textWidth(const QString& text, const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

int GuiUtil::textWidthPx(const QString& text, int pixelSize)
{
    return textWidth(text, appFontPx(pixelSize));
}

QString GuiUtil::elidedText(const QString& text, const QFont& font, int width, Qt::TextElideMode mode)
{
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    return metrics.elidedText(text, mode, width);
}

QSize GuiUtil::fitSize(const QSize& image, const QSize& box)
{
    if (image.isEmpty())
        return {};
    const double ratio = double(image.height()) / double(image.width());
    double w = box.height() / ratio;
    double h = box.height();
    if (w > box.width()) {
        w = box.width();
        h = ratio * box.width();
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

QPixmap GuiUtil::scaledPixmap(const QString& path, const QRect& rect)
{
    QPixmap source(path);
    if (source.isNull())
        return {};
    const QSize fitted = fitSize(source.size(), rect.size());
    QPixmap result =
        source.scaled(static_cast<int>(fitted.width() * RenderUtil::winDpiScale()),
                      static_cast<int>(fitted.height() * RenderUtil::winDpiScale()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    result.setDevicePixelRatio(RenderUtil::winDpiScale());
    return result;
}

QPixmap GuiUtil::dpiPixmap(const QString& path, const QSize& size)
{
    QSvgRenderer renderer(path);
    const QImage natural(path);
    const QSize fitted = fitSize(natural.isNull() ? renderer.defaultSize() : natural.size(), size);
    QPixmap pixmap(size);
    pixmap.setDevicePixelRatio(1);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRect target((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2, fitted.width(),
                       fitted.height());
    renderer.render(&painter, target);
    return pixmap;
}

QCursor GuiUtil::cursorFromPixmap(const QString& path, const QSize& size)
{
    const QPixmap pixmap = dpiPixmap(path, size);
    return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

QPixmap GuiUtil::rotatedPixmap(const QPixmap& source, int angle)
{
    QPixmap result(source.size());
    result.setDevicePixelRatio(source.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF logical = source.deviceIndependentSize();
    QTransform transform;
    transform.translate(logical.width() / 2, logical.height() / 2);
    transform.rotate(angle, Qt::ZAxis);
    transform.translate(-logical.width() / 2, -logical.height() / 2);
    painter.setTransform(transform);
    painter.drawPixmap(0, 0, source);
    return result;
}
