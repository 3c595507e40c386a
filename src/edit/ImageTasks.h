#pragma once

#include "engine/AbstractTask.h"

#include <QMetaType>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

class IPageObject;
class PageItem;

namespace ovd {
// A request whose task is pushed as an undoable change; the value is the caller's.
struct UndoTaskReqParam : TaskReqParam {
    qint64 value = 0;
};
} // namespace ovd

struct AddImageRequestParam : ovd::TaskReqParam {
    QString path;
};

struct AddImageResponseParam : ovd::TaskRspParam {
    // The prepared JPEG; empty when nothing was written.
    QString path;
};
Q_DECLARE_METATYPE(AddImageResponseParam)

struct CreateEditImageItemRequestParam : ovd::UndoTaskReqParam {
    CreateEditImageItemRequestParam() = default;
    ~CreateEditImageItemRequestParam() override;
    // One owner of the file at a time.
    Q_DISABLE_COPY_MOVE(CreateEditImageItemRequestParam)
    PageItem* pageItem = nullptr;
    QString path;
    // The path is a prepared picture (AddImageTask) that goes with the request: once the engine
    // has taken it, or the request is dropped unplaced, nobody needs the file.
    bool removeFile = false;
    QPointF position; // top-left, page-item coordinates
    QSize size;       // page-item units
    // Filled on the GUI thread when the request is made, so the worker never asks the page item.
    QRectF pageRect;
};

struct CreateEditImageItemResponseParam : ovd::TaskRspParam {
    IPageObject* object = nullptr; // null when the engine made none
    QPointF position;
    QSize size;
};
Q_DECLARE_METATYPE(CreateEditImageItemResponseParam)

// Turns a picture file into one of at most kMaxSide pixels a side, in a file of its own in the
// application's temporary folder (the caller removes it after use): a JPEG stays a JPEG, any
// other picture becomes a PNG, so that what was lossless stays lossless in the document. It does not use the engine,
// so the work is done in callback(), outside the engine mutex: a huge picture never holds up the
// engine calls of the GUI thread.
class AddImageTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddImageTask)

public:
    static constexpr int kMaxSide = 5000;
    static constexpr int kAllocationLimitMb = 2048;

    explicit AddImageTask(QSharedPointer<AddImageRequestParam> request, QObject* parent = nullptr);
    ~AddImageTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;
    // The conversion itself; empty when the file is no readable picture or cannot be written.
    static QString convert(const QString& path);
    // The name filter of the dialogs that pick a picture for it.
    static QString fileFilter();
    // The folder the prepared pictures go to.
    static QString preparedFolder();
    // Removes a prepared picture; any other path (a user's own file) is left alone.
    static bool removePrepared(const QString& path);
    // Tests: runs on the worker once the prepared file is open, before the picture goes in, so a
    // test can hold the writing while it answers the command's dialog. Empty: nothing runs.
    static void setWritingHook(std::function<void()> hook);

signals:
    void finishTask(AddImageResponseParam param);
};

// One picture being prepared, shared by the command that waits for it behind a dialog and the
// task's delivery on the worker. Each prepared file has exactly one remover: the command when the
// file exists by the time it stops waiting, the delivery when it comes after that.
class ImagePreparation final {
public:
    // Connects the worker-side delivery of `task`; call before the task is queued.
    static QSharedPointer<ImagePreparation> watch(AddImageTask* task);
    // The command stops waiting: the prepared file it now owns, empty if none was delivered yet.
    QString end();
    // GUI thread: whether the command has stopped waiting (a late delivery must not close a
    // later dialog of the same id).
    bool ended();

    // GUI thread only: the finish handler has run.
    bool finished = false;

private:
    QMutex m_lock;
    bool m_ended = false;
    QString m_prepared;
};

// Creates an image object from a picture file on the requesting page item's page.
class CreateEditImageTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CreateEditImageTask)

public:
    explicit CreateEditImageTask(QSharedPointer<CreateEditImageItemRequestParam> request, QObject* parent = nullptr);
    ~CreateEditImageTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(CreateEditImageItemResponseParam param);
};
