#include "app/GuiUtil.h"

#include "dunmoor/RenderUtil.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QTransform>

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
class FileIconEngine final : public QIconEngine {
public:
    explicit FileIconEngine(const QString& file) : m_file(file) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return real().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return real().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // `size` is in device pixels here.
        return real().pixmap(scale > 0 ? size / scale : size, scale, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        real().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        real().addFile(fileName, size, mode, state);
    }
    QString key() const override { return QStringLiteral("FileIconEngine"); }
    QIconEngine* clone() const override
    {
        auto* copy = new FileIconEngine(m_file);
        copy->m_real = m_real;
        copy->m_read = m_read;
        return copy;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return real().availableSizes(mode, state);
    }
    QString iconName() override { return real().name(); }
    bool isNull() override { return real().isNull(); }

private:
    QIcon& real()
    {
        if (!m_read) {
            m_read = true;
            m_real = QIcon(m_file);
        }
        return m_real;
    }

    QString m_file;
    QIcon m_real;
    bool m_read = false;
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
