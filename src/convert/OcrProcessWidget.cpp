/*
 * Shows the percentage of a running OCR job and turns the user's buttons into a cancel. Progress
 * and completion arrive from OcrCallback, while a cancel goes back to it. The dialog can end for
 * the user or for the job, and m_closedForJob records which, for the code that ran it.
 */
#include "convert/OcrProcessWidget.h"

#include "convert/OcrCallback.h"
#include "widgets/DialogMgr.h"

#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

OcrProcessWidget::OcrProcessWidget(QWidget* parent) : AbsDialogWidget(parent)
{
    qDebug() << "OcrProcessWidget";
    setObjectName(QStringLiteral("OcrProcessWidget"));
    setDialogId(QStringLiteral("OcrProcessWidget"));
    setWindowTitle(tr("OCR Recognizing"));
    resize(480, 208);
    setMaximumSize(480, 208);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_label = new QLabel(tr("Processing: 0%..."), this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setFixedSize(432, 22);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setFixedSize(432, 6);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar, 0, Qt::AlignHCenter);
    layout->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // The id is not looked at, so whichever button is reported cancels the job.
    connect(this, &AbsDialogWidget::SigButtonClicked, this, &OcrProcessWidget::onCancelButtonClicked);
    // Queued: the callback emits while holding the lock that cancel() takes.
    connect(OcrCallback::instance(), &OcrCallback::ocrProgress, this, &OcrProcessWidget::onProgressUpdate,
            Qt::QueuedConnection);
    connect(OcrCallback::instance(), &OcrCallback::ocrComplete, this, &OcrProcessWidget::onComplete,
            Qt::QueuedConnection);
}

OcrProcessWidget::~OcrProcessWidget()
{
    qDebug() << "~OcrProcessWidget";
}

int OcrProcessWidget::progress() const
{
    return m_bar->value();
}

QString OcrProcessWidget::labelText() const
{
    return m_label->text();
}

void OcrProcessWidget::onProgressUpdate(int progress)
{
    m_label->setText(tr("Processing: %1%...").arg(progress));
    m_bar->setValue(progress);
}

// Can run twice for one cancel: from the button signal, and again from OcrWidget::onOcrStart()
// once the modal run has returned. Keep it harmless when repeated.
void OcrProcessWidget::onCancelButtonClicked(int)
{
    OcrCallback::instance()->cancel();
    m_bar->setValue(0);
    DialogMgr::close(dialogId(), DialogMgr::BtnClose);
}

void OcrProcessWidget::onComplete()
{
    closeForJob();
}

void OcrProcessWidget::closeForJob()
{
    // Set before closing: the close uses BtnClose, as the title bar does, and only this flag tells
    // onOcrStart() not to cancel the job.
    m_closedForJob = true;
    DialogMgr::close(dialogId(), DialogMgr::BtnClose);
}

// Dismissing the dialog also stops the job; it must not leave it running unseen.
void OcrProcessWidget::dismiss()
{
    onCancelButtonClicked(DialogMgr::BtnClose);
}
