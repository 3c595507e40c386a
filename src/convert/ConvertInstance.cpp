/*
 * Sends each conversion request to one shared batch dialog. A request stores its target code, then
 * goes to the hook if one is set, waits on a save question if the document is open and modified,
 * or reaches the dialog directly. The stored target bridges the wait, because the end of a save
 * brings back only a path.
 */
#include "convert/ConvertInstance.h"

#include "convert/BatchConvert.h"
#include "convert/ConvertBusinessController.h"
#include "engine/DocBusinessController.h"

#include "app/DocumentInfo.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "widgets/DialogMgr.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <mutex>

namespace {
// Returned by reference, so the setter and convertDocument work on the same object. An empty
// function tests false and leaves the normal path in force.
ConvertInstance::RequestHook& requestHook()
{
    static ConvertInstance::RequestHook hook;
    return hook;
}
} // namespace

void ConvertInstance::setRequestHook(RequestHook hook)
{
    requestHook() = std::move(hook);
}

std::shared_ptr<ConvertInstance> ConvertInstance::instance()
{
    static std::once_flag once;
    static std::shared_ptr<ConvertInstance> instance;
    std::call_once(once, [] { instance = std::make_shared<ConvertInstance>(); });
    return instance;
}

ConvertInstance::~ConvertInstance()
{
    m_batchConvert.reset();
}

ConvertBusinessController* ConvertInstance::controller()
{
    // Never parented or destroyed: pool jobs and the progress callback may still use it at exit.
    if (!m_controller)
        m_controller = new ConvertBusinessController;
    return m_controller;
}

// With no parent widget, the dialog belongs to the shared pointers alone. Calling controller()
// here makes the controller first if needed.
QSharedPointer<BatchConvert> ConvertInstance::batchDialog()
{
    // The instance outlives the application object: a widget left at exit is not deleted then.
    if (!m_batchConvert)
        m_batchConvert.reset(new BatchConvert(controller(), nullptr), [](BatchConvert* dialog) {
            if (QCoreApplication::instance())
                delete dialog;
        });
    return m_batchConvert;
}

void ConvertInstance::convertDocument(const QString& path, int target)
{
    // Stored before any branch, so the hook, the save question and the direct path all leave it
    // set.
    m_convertTarget = target;
    if (const RequestHook& hook = requestHook()) {
        hook(path, target);
        return;
    }
    const QSharedPointer<DocBusinessController> open = controller()->findOpenDocument(path);
    if (open && open->isModified()) {
        const QString name = QFileInfo(resolveTempCopyPath(path)).fileName();
        // Asked without a loop: a document closed under the question hears no answer.
        const QWeakPointer<DocBusinessController> asked = open.toWeakRef();
        DialogMgr::askMessage(tr("Orvendel PDF"), tr("Do you want to save changes to \"%1\" before convert?").arg(name),
                              DialogMgr::IconWarning, DialogMgr::FlagsCloseYesNo, {}, open.data(),
                              [asked](int answer) {
                                  // The main window answers the save's end with showBatchConvertFor.
                                  const auto document = asked.toStrongRef();
                                  // Any answer but Yes ends the request here. The weak pointer
                                  // keeps the pending question from holding a closed document
                                  // alive.
                                  if (document && answer == DialogMgr::BtnYes)
                                      emit document->signalCenter()->saveFile(SaveThenConvert);
                              });
        // The question is still unanswered at this point; going on would convert the unsaved file.
        return;
    }
    showBatchConvertFor(path);
}

void ConvertInstance::showBatchConvert(const QStringList& paths, int target)
{
    const QSharedPointer<BatchConvert> dialog = batchDialog();
    DialogMgr::show(dialog, DialogMgr::BtnClose);
    dialog->addFiles(paths, target);
}

void ConvertInstance::showBatchConvertFor(const QString& path)
{
    // A later convertDocument replaces the target, and before the first one it is -1.
    showBatchConvert({path}, m_convertTarget);
}
