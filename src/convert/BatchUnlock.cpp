// Unlocking a row of the batch list: the password prompt and its check.

#include "convert/BatchConvert.h"
#include "convert/ConvertBusinessController.h"

#include "app/BackgroundPool.h"
#include "app/DocumentInfo.h"
#include "widgets/DialogMgr.h"
#include "widgets/PasswordDialogWidget.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <memory>

void BatchConvert::slotItemLockPress(ConvertItem* item)
{
    if (!item || runMode != 2)
        return;
    if (m_unlockPrompt) {
        // One prompt at a time; its answer belongs to the row it was opened for.
        DialogMgr::show(m_unlockPrompt, DialogMgr::FlagsCloseOkCancel);
        return;
    }
    const QPointer<ConvertItem> row(item);
    const auto prompt =
        QSharedPointer<PasswordDialogWidget>::create(QFileInfo(item->filePath()).fileName(), tr("convert"), this);
    m_unlockPrompt = prompt;
    const auto end = [this, weak = prompt.toWeakRef()] {
        DialogMgr::closeWidget(weak.toStrongRef());
        m_unlockPrompt.reset();
        refreshState();
    };
    // The list goes on meanwhile; each answer is checked off the GUI thread (opening a large file
    // takes a while) and the prompt takes none while a check runs.
    connect(prompt.data(), &AbsDialogWidget::SigButtonClicked, this,
            [this, row, end, weak = prompt.toWeakRef()](int button) {
                const auto asked = weak.toStrongRef();
                if (!asked || !asked->isEnabled())
                    return;
                if (button != DialogMgr::BtnOk || !row) {
                    // Not from inside the prompt's own signal: the close lets go of it.
                    QMetaObject::invokeMethod(this, end, Qt::QueuedConnection);
                    return;
                }
                auto info = std::make_shared<DocumentInfo>();
                info->setPath(row->filePath());
                info->setOpenPassword(asked->password());
                const QPointer<QWidget> frame(asked->window());
                asked->setEnabled(false);
                if (frame)
                    frame->setEnabled(false);
                auto* check = new QFutureWatcher<int>(this);
                connect(check, &QFutureWatcher<int>::finished, this, [row, end, weak, frame, info, check] {
                    check->deleteLater();
                    const auto shown = weak.toStrongRef();
                    if (frame)
                        frame->setEnabled(true);
                    if (!shown)
                        return;
                    shown->setEnabled(true);
                    if (!row) {
                        end();
                    } else if (check->result() == 1) {
                        row->setPassword(info->openPassword());
                        row->setPageCount(info->pageCount());
                        row->setLocked(false);
                        row->setState(ConvertItem::Ready);
                        row->setStatusTip(QString());
                        end();
                    } else {
                        shown->showPasswordError();
                    }
                });
                ConvertBusinessController* c = controller;
                check->setFuture(QtConcurrent::run(backgroundPool(), [c, info] { return c->checkPassword(*info); }));
            });
    DialogMgr::show(prompt, DialogMgr::FlagsCloseOkCancel);
}
