/*
 * Builds the prompt that offers the OCR component and holds the helpers that lead to its download.
 * A caller that finds a language missing goes through offerOcrDownload(), which either brings back
 * the running download or runs the prompt and acts on the button chosen. The work itself is done
 * by the shared OcrDownloadProcess, so the prompt keeps no download state and can close as soon as
 * the download has been started.
 */
#include "convert/OcrDownloadWidget.h"

#include "app/GaDealer.h"
#include "convert/OcrDownloadProcess.h"
#include "widgets/DialogMgr.h"
#include "widgets/OvdComboBoxCheck.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

OcrDownloadWidget::OcrDownloadWidget(QWidget* parent) : AbsDialogWidget(parent)
{
    // Sent when the prompt is built, before the user has chosen anything.
    GaDealer::instance()->sendEvent(QStringLiteral("OCRDownload"), QStringLiteral("DownloadTip"), QString(), false);
    setObjectName(QStringLiteral("OcrDownloadWidget"));
    setDialogId(QStringLiteral("OcrDownloadWidget"));
    setFixedSize(480, 222);
    setWindowTitle(tr("Tips"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("label"));
    icon->setFixedSize(48, 48);
    icon->setToolTip(tr("Tips"));
    const QIcon image(QStringLiteral(":/img/Ocr/ocrDownload.svg"));
    // Without the image the label stays empty but keeps its fixed size, so the text does not move.
    if (!image.isNull())
        icon->setPixmap(image.pixmap(48, 48));
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("label_OCR"));
    text->setFixedSize(372, 130);
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    // The last three lines are one sentence, broken for a narrower font than ours: here they
    // flow as one paragraph, which wraps cleanly whatever the font.
    const QStringList paragraphs{tr("Using OCR need to download OCR component."),
                                 QStringList{tr("OCR is a character recognition technology that converts"),
                                             tr("images and scanned documents into editable,"),
                                             tr("searchable text data")}
                                     .join(QLatin1Char(' '))};
    QString html;
    // The label renders rich text, so each translated paragraph is escaped; a "<" or "&" in a
    // translation would otherwise be read as markup.
    for (const QString& paragraph : paragraphs)
        html += QStringLiteral("<p align=\"justify\" style=\"margin:0\"><span style=\"font-weight:700;\">%1</span></p>")
                    .arg(paragraph.toHtmlEscaped());
    text->setText(html);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 0, Qt::AlignTop);
    layout->addLayout(row);
    connect(this, &AbsDialogWidget::SigButtonClicked, this, &OcrDownloadWidget::onSigButtonClicked);
}

// Id 0 is the first caption handed to DialogMgr::exec(), here "Download".
void OcrDownloadWidget::onSigButtonClicked(int iBtnId)
{
    if (iBtnId == 0)
        startOcrDownload(this);
    else if (iBtnId == DialogMgr::BtnCancel)
        onCancelButtonClicked();
}

void OcrDownloadWidget::onCancelButtonClicked()
{
    DialogMgr::close(dialogId(), DialogMgr::BtnClose);
}

// `prompt` may be null; then there is no dialog to close.
void startOcrDownload(OcrDownloadWidget* prompt)
{
    const QSharedPointer<OcrDownloadProcess> process = OcrDownloadProcess::instance();
    process->showProgress();
    process->startDownload();
    if (prompt)
        DialogMgr::close(prompt->dialogId(), DialogMgr::BtnClose);
}

bool offerOcrDownload()
{
    const QSharedPointer<OcrDownloadProcess> process = OcrDownloadProcess::instance();
    if (process->isBusy()) {
        process->showProgress();
        return true;
    }
    // This pointer has to outlive startOcrDownload(), which gets the raw pointer and reads the
    // dialog id from it.
    const auto prompt = QSharedPointer<OcrDownloadWidget>::create();
    if (DialogMgr::exec(prompt, DialogMgr::FlagsCloseCancel, {QObject::tr("Download")}) != 0)
        return false;
    startOcrDownload(prompt.data());
    return true;
}

// Rows are matched by position only, so `libraryNames` must be in the order of the list's items. A
// present language gets an empty note, so calling this again also updates rows whose data has
// arrived since.
void markMissingLanguages(OvdComboBoxCheck* list, const QStringList& libraryNames)
{
    if (!list)
        return;
    for (int row = 0; row < libraryNames.size(); ++row) {
        const bool present = OcrDownloadProcess::isLanguagePresent(libraryNames.at(row));
        list->setItemNote(row, present ? QString() : OcrDownloadWidget::tr("Not downloaded"),
                          OcrDownloadWidget::tr("Choosing this language offers to download the OCR component."));
    }
}
