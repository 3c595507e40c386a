#include "edit/ImageTasks.h"

#include "app/PrivateFiles.h"
#include "engine/PageMapping.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include "ravelith/IPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <utility>

namespace {

const QString kPreparedPrefix = QStringLiteral("image-");

std::function<void()>& writingHook()
{
    static std::function<void()> hook;
    return hook;
}

// The picture, read to at most `maxSide` pixels a side. A larger one is read scaled straight
// away: the JPEG decoder then scales while decoding, and no canvas is ever made from the size
// the file's header claims. (Reading it whole in tiles and scaling after took 14 s and 330 MB
// for a 12000 x 3000 photo.)
QImage readBounded(const QString& path, int maxSide)
{
    QImageReader::setAllocationLimit(AddImageTask::kAllocationLimitMb);
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return {};
    const float f = std::min({1.f, float(maxSide) / float(size.width()), float(maxSide) / float(size.height())});
    const QSize target(std::max(1, int(size.width() * f)), std::max(1, int(size.height() * f)));
    if (target != size)
        reader.setScaledSize(target);
    return reader.read();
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

namespace {

bool usesAlpha(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return false;
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) < 255)
                return true;
    }
    return false;
}

} // namespace

QString AddImageTask::convert(const QString& path)
{
    const QImage picture = readBounded(path, kMaxSide);
    if (picture.isNull())
        return {};
    const QString folder = preparedFolder();
    if (!PrivateFiles::makeFolder(folder))
        return {};
    QImageReader probe(path);
    const bool scaled = probe.size() != picture.size();
    const bool jpeg = probe.format() == "jpeg";
    // A JPEG kept at its size goes in as it is: decoding and encoding it again only loses detail.
    // Every other picture goes in lossless (PNG, with a soft mask where it has transparent parts).
    const bool asIs = jpeg && !scaled;
    const bool lossless = !jpeg;
    const QString suffix = lossless ? QStringLiteral("png") : QStringLiteral("jpg");
    // A file of its own per request: two conversions never overwrite each other's picture.
    QTemporaryFile file(folder + QLatin1Char('/') + kPreparedPrefix + QStringLiteral("XXXXXX.") + suffix);
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    if (const std::function<void()> hook = writingHook())
        hook();
    bool written = false;
    if (asIs) {
        QFile source(path);
        written = source.open(QIODevice::ReadOnly) && file.write(source.readAll()) == source.size();
    } else if (lossless) {
        written = (usesAlpha(picture) ? picture : picture.convertToFormat(QImage::Format_RGB32)).save(&file, "PNG");
    } else {
        QImage flat = picture;
        if (picture.hasAlphaChannel())
            flat = picture.convertToFormat(QImage::Format_RGB32);
        written = flat.save(&file, "JPG");
    }
    if (!written) {
        file.remove();
        return {};
    }
    return file.fileName();
}

void AddImageTask::setWritingHook(std::function<void()> hook)
{
    writingHook() = std::move(hook);
}

QString AddImageTask::fileFilter()
{
    // Qt's form: patterns apart by spaces, filters apart by ";;".
    return tr("All Support Formats (*.png *.jpg);;PNG Files (*.png);;JPG Files (*.jpg)");
}

QString AddImageTask::preparedFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/temp");
}

bool AddImageTask::removePrepared(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const bool prepared = info.fileName().startsWith(kPreparedPrefix) &&
                          (info.suffix() == QLatin1String("jpg") || info.suffix() == QLatin1String("png")) &&
                          info.absolutePath() == QFileInfo(preparedFolder()).absoluteFilePath();
    return prepared && QFile::remove(path);
}

void AddImageTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    auto rsp = response.dynamicCast<AddImageResponseParam>();
    auto request = m_request.dynamicCast<AddImageRequestParam>();
    if (!rsp)
        return;
    if (request && !request->isCancelled())
        rsp->path = convert(request->path);
    emit finishTask(*rsp);
}

QSharedPointer<ImagePreparation> ImagePreparation::watch(AddImageTask* task)
{
    auto preparation = QSharedPointer<ImagePreparation>::create();
    // Direct: runs on the worker before any queued handler of the command.
    QObject::connect(task, &AddImageTask::finishTask, [preparation](const AddImageResponseParam& param) {
        QMutexLocker lock(&preparation->m_lock);
        if (preparation->m_ended)
            AddImageTask::removePrepared(param.path);
        else
            preparation->m_prepared = param.path;
    });
    return preparation;
}

QString ImagePreparation::end()
{
    QMutexLocker lock(&m_lock);
    m_ended = true;
    return std::exchange(m_prepared, QString());
}

bool ImagePreparation::ended()
{
    QMutexLocker lock(&m_lock);
    return m_ended;
}

CreateEditImageItemRequestParam::~CreateEditImageItemRequestParam()
{
    if (removeFile)
        AddImageTask::removePrepared(path);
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

void CreateEditImageTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    if (auto rsp = response.dynamicCast<CreateEditImageItemResponseParam>())
        emit finishTask(*rsp);
}
