#include "edit/ImageTasks.h"

#include "engine/PageMapping.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include "ravelith/IPage.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

constexpr int kTile = 8192;

// The picture, read to at most `maxSide` pixels a side. A picture whose decoded size stays
// within the reader's limit is read in tiles; a larger one is read scaled straight away, so no
// canvas is ever made from the size the file's header claims.
QImage readBounded(const QString& path, int maxSide)
{
    QImageReader::setAllocationLimit(AddImageTask::kAllocationLimitMb);
    QImageReader probe(path);
    const QSize size = probe.size();
    if (!probe.canRead() || !size.isValid() || size.isEmpty())
        return {};
    const float f = std::min({1.f, float(maxSide) / float(size.width()), float(maxSide) / float(size.height())});
    const QSize target(std::max(1, int(size.width() * f)), std::max(1, int(size.height() * f)));
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    if (bytes > qint64(AddImageTask::kAllocationLimitMb) * 1024 * 1024) {
        QImageReader reader(path);
        reader.setScaledSize(target);
        return reader.read();
    }
    QImage canvas(size, QImage::Format_ARGB32);
    if (canvas.isNull())
        return {};
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        for (int y = 0; y < size.height(); y += kTile)
            for (int x = 0; x < size.width(); x += kTile) {
                QImageReader reader(path);
                reader.setClipRect(QRect(x, y, std::min(size.width() - x, kTile), std::min(size.height() - y, kTile)));
                const QImage tile = reader.read();
                if (!tile.isNull())
                    painter.drawImage(x, y, tile);
            }
    }
    if (target == size)
        return canvas;
    return canvas.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

AddImageTask::AddImageTask(QSharedPointer<AddImageRequestParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

AddImageTask::~AddImageTask() = default;

bool AddImageTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    response = QSharedPointer<AddImageResponseParam>::create();
    return true;
}

QString AddImageTask::convert(const QString& path)
{
    const QImage picture = readBounded(path, kMaxSide);
    if (picture.isNull())
        return {};
    // JPEG has no alpha: transparent parts on white, not black.
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/temp");
    if (!QDir().mkpath(folder))
        return {};
    // A file of its own per request: two conversions never overwrite each other's picture.
    QTemporaryFile file(folder + QStringLiteral("/image-XXXXXX.jpg"));
    file.setAutoRemove(false);
    if (!file.open() || !flat.save(&file, "JPG")) {
        file.remove();
        return {};
    }
    return file.fileName();
}

void AddImageTask::callback(int, QSharedPointer<ovd::TaskRspParam> response)
{
    auto rsp = response.dynamicCast<AddImageResponseParam>();
    auto request = m_request.dynamicCast<AddImageRequestParam>();
    if (!rsp)
        return;
    if (request && !request->isCancelled())
        rsp->path = convert(request->path);
    emit finishTask(*rsp);
}

CreateEditImageTask::CreateEditImageTask(QSharedPointer<CreateEditImageItemRequestParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

CreateEditImageTask::~CreateEditImageTask() = default;

bool CreateEditImageTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<CreateEditImageItemResponseParam>::create();
    response = rsp;
    auto request = m_request.dynamicCast<CreateEditImageItemRequestParam>();
    if (!request || !request->pageItem)
        return true;
    rsp->position = request->position;
    rsp->size = request->size;
    IPage* page = request->pageItem->enginePage();
    if (!page)
        return true;
    // Both corners are mapped: the size is in page-item units like the position.
    const QRectF rect(request->position, QSizeF(request->size));
    const std::array<float, 4> pdf = viewRectToPdf(page, rect, request->pageRect);
    const float left = std::min(pdf[0], pdf[2]), bottom = std::min(pdf[1], pdf[3]);
    rsp->object = page->createImageObject(reinterpret_cast<const char16_t*>(request->path.utf16()), left, bottom,
                                          std::abs(pdf[2] - pdf[0]), std::abs(pdf[3] - pdf[1]), 255.f);
    return true;
}

void CreateEditImageTask::callback(int, QSharedPointer<ovd::TaskRspParam> response)
{
    if (auto rsp = response.dynamicCast<CreateEditImageItemResponseParam>())
        emit finishTask(*rsp);
}
