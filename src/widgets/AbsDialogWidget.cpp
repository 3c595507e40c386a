/*
 * Gives a dialog's content an id and a local event loop: any button id but the close one goes out
 * as a signal, which also ends that loop with the id as its exit code.
 */
#include "widgets/AbsDialogWidget.h"

#include "widgets/DialogMgr.h"

#include <QUuid>

AbsDialogWidget::AbsDialogWidget(QWidget* parent)
    : QWidget(parent), m_dialogId(QUuid::createUuid().toString(QUuid::WithBraces))
{
    // Stays hidden until a frame shows it, see BaseDialog::showEvent().
    hide();
    connect(this, &AbsDialogWidget::SigButtonClicked, &m_eventLoop, &QEventLoop::exit);
}

AbsDialogWidget::~AbsDialogWidget() = default;

QString AbsDialogWidget::dialogId() const
{
    return m_dialogId;
}

void AbsDialogWidget::setDialogId(const QString& id)
{
    if (!id.isEmpty())
        m_dialogId = id;
}

QEventLoop& AbsDialogWidget::eventLoop()
{
    return m_eventLoop;
}

void AbsDialogWidget::handleButton(int id)
{
    if (id == DialogMgr::BtnClose)
        dismiss();
    else
        emit SigButtonClicked(id);
}

QWidget* AbsDialogWidget::bottomWidget()
{
    return nullptr;
}

int AbsDialogWidget::bottomBarHeight()
{
    return -1;
}

void AbsDialogWidget::dismiss()
{
    DialogMgr::close(m_dialogId, DialogMgr::BtnClose);
}
