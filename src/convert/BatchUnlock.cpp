// Unlocking a row of the batch list: the password prompt and its check.

#include "convert/BatchConvert.h"
#include "convert/ConvertBusinessController.h"

#include "app/BackgroundPool.h"
#include "app/DocumentInfo.h"
#include "widgets/DialogMgr.h"
#include "widgets/PasswordDialogWidget.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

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
    const QPointer<BatchConvert> self(this);
    const auto prompt =
        QSharedPointer<PasswordDialogWidget>::create(QFileInfo(item->filePath()).fileName(), tr("convert"), this);
    m_unlockPrompt = prompt;
    QEventLoop wait;
    connect(prompt.data(), &AbsDialogWidget::SigButtonClicked, &wait, &QEventLoop::exit);
    DialogMgr::show(prompt, DialogMgr::FlagsCloseOkCancel);
    while (wait.exec() == DialogMgr::BtnOk && self && row) {
        DocumentInfo info;
        info.setPath(row->filePath());
        info.setOpenPassword(prompt->password());
        // Opening a large file takes a while: off the GUI thread, which keeps painting.
        // Answers given while the check runs would reach no loop and be lost.
        const QPointer<QWidget> frame(prompt->window());
        frame->setEnabled(false);
        QFutureWatcher<int> check;
        QEventLoop checking;
        connect(&check, &QFutureWatcher<int>::finished, &checking, &QEventLoop::quit);
        ConvertBusinessController* c = controller;
        check.setFuture(QtConcurrent::run(backgroundPool(), [c, &info] { return c->checkPassword(info); }));
        if (!check.isFinished())
            checking.exec();
        if (frame)
            frame->setEnabled(true);
        if (!self || !row)
            break;
        if (check.result() == 1) {
            row->setPassword(info.openPassword());
            row->setPageCount(info.pageCount());
            row->setLocked(false);
            row->setState(ConvertItem::Ready);
            row->setStatusTip(QString());
            break;
        }
        prompt->showPasswordError();
    }
    DialogMgr::closeWidget(prompt);
    if (self) {
        m_unlockPrompt.reset();
        refreshState();
    }
}
