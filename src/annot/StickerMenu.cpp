/*
 * Offers four stickers as menu actions, each backed by a PNG in the application-data folder. The
 * constructor draws and saves a picture where its file is missing, then adds the action, and
 * triggering that emits the file's path. The name table and the switch in drawSticker share one
 * index, so a new sticker needs an entry in both.
 */
#include "annot/StickerMenu.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

namespace {

// Approved, a star, a check mark and a question: drawn here, saved as PNG.
QImage drawSticker(int index)
{
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(46, 160, 67), QColor(245, 180, 0), QColor(47, 139, 247), QColor(230, 70, 60)};
    const QColor colour = colours[index % 4];
    painter.setPen(QPen(colour.darker(130), 8));
    painter.setBrush(colour.lighter(170));
    switch (index) {
    case 1: {
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            // Ten points, 36 degrees apart, alternate between radius 72 and 32. The first lies at
            // -90 degrees, at (80, 82 - 72) = (80, 10), so the star points up.
            const double radius = i % 2 ? 32 : 72;
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const QPointF point(80 + radius * std::cos(angle), 82 + radius * std::sin(angle));
            i ? star.lineTo(point) : star.moveTo(point);
        }
        star.closeSubpath();
        painter.drawPath(star);
        break;
    }
    case 2:
        painter.drawEllipse(QRectF(8, 8, 144, 144));
        painter.setPen(QPen(colour.darker(130), 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(44, 82), QPointF(70, 108), QPointF(118, 52)}));
        break;
    case 3:
        painter.drawEllipse(QRectF(8, 8, 144, 144));
        painter.setPen(colour.darker(150));
        painter.setFont(QFont(QStringLiteral("Sans"), 72, QFont::Bold));
        painter.drawText(QRectF(0, 0, 160, 160), Qt::AlignCenter, QStringLiteral("?"));
        break;
    default:
        painter.drawRoundedRect(QRectF(8, 40, 144, 80), 16, 16);
        painter.setPen(colour.darker(150));
        painter.setFont(QFont(QStringLiteral("Sans"), 22, QFont::Bold));
        painter.drawText(QRectF(8, 40, 144, 80), Qt::AlignCenter, QStringLiteral("OK"));
        break;
    }
    return image;
}

} // namespace

StickerMenu::StickerMenu(QWidget* parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("StickerMenu"));
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/stickers");
    // QImage::save does not create folders, so the path has to exist before the loop.
    QDir().mkpath(folder);
    const char* const names[] = {"approved", "star", "check", "question"};
    for (int i = 0; i < 4; ++i) {
        const QString file = folder + QStringLiteral("/%1.png").arg(QString::fromLatin1(names[i]));
        // An existing file is kept untouched, so a change to drawSticker shows up only where the
        // file is absent.
        if (!QFile::exists(file))
            drawSticker(i).save(file);
        m_files.append(file);
        QAction* action = addAction(QIcon(file), QString::fromLatin1(names[i]));
        connect(action, &QAction::triggered, this, [this, file] { emit ToStickerSelected(file); });
    }
}
