/*
 * Lets the user choose scan mode, pages and languages, and starts the PDF OCR job from them. The
 * form's values are checked and written into the engine's PDF record, then the job runs on the
 * background pool. The engine answers with queued start, success and error signals, on which the
 * form gives way to a modal progress dialog and the result is opened or the error shown. One
 * shared widget serves all callers of instance(); give it the page count before the current page,
 * because the spin boxes limit what they accept.
 */
#include "convert/OcrWidget.h"

#include "app/BackgroundPool.h"
#include "app/GaDealer.h"
#include "app/PrivateFiles.h"
#include "convert/OcrCallback.h"
#include "convert/OcrDownloadProcess.h"
#include "convert/OcrDownloadWidget.h"
#include "convert/OcrProcessWidget.h"
#include "widgets/DialogMgr.h"
#include "widgets/OvdComboBoxCheck.h"
#include "widgets/WidgetSignalsManager.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Guards instancePointer only, not the widget's own state.
QMutex instanceMutex;
std::shared_ptr<OcrWidget> instancePointer;

QLabel* boldLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setFixedHeight(22);
    return label;
}

QPushButton* infoButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFixedSize(16, 16);
    return button;
}

void showOcrMessage(const QString& text, int icon)
{
    DialogMgr::showMessage(QObject::tr("Orvendel PDF"), text, icon, DialogMgr::FlagsCloseOk);
}

} // namespace

void showOcrSuccessMessage(const QString& text)
{
    showOcrMessage(text, DialogMgr::IconSuccess);
}

void showOcrWarningMessage(const QString& text)
{
    showOcrMessage(text, DialogMgr::IconWarning);
}

void showOcrErrorMessage(const QString& text)
{
    showOcrMessage(text, DialogMgr::IconError);
}

// The widget is built and filled while the mutex is held. The mutex is not recursive, so neither
// the constructor nor initUi() may call instance(), exists() or release(), or the thread would
// lock itself out.
std::shared_ptr<OcrWidget> OcrWidget::instance()
{
    QMutexLocker lock(&instanceMutex);
    if (!instancePointer) {
        instancePointer = std::make_shared<OcrWidget>();
        instancePointer->initUi();
    }
    return instancePointer;
}

void OcrWidget::release()
{
    // Declared before the lock so that it is destroyed after it. If this was the last reference,
    // the widget's destructor then runs with the mutex already free. Callers that still hold a
    // pointer keep the old widget alive.
    std::shared_ptr<OcrWidget> dropped;
    QMutexLocker lock(&instanceMutex);
    dropped.swap(instancePointer);
}

bool OcrWidget::exists()
{
    QMutexLocker lock(&instanceMutex);
    return instancePointer != nullptr;
}

// The names for display. Their order is fixed by row and does not follow the translated alphabet,
// because a row number is all that links a name to its engine name.
QStringList OcrWidget::languageNames()
{
    return {tr("Arabic"),  tr("Chinese Simplified"), tr("Chinese Traditional"), tr("Dutch"),
            tr("English"), tr("French"),             tr("German"),              tr("Indonesian"),
            tr("Italian"), tr("Japanese"),           tr("Korean"),              tr("Portuguese"),
            tr("Russian"), tr("Spanish"),            tr("Thai"),                tr("Turkish")};
}

// Must keep the order and length of languageNames(): row 1 is shown as "Chinese Simplified" and
// goes to the engine as "ChinesePRC".
QStringList OcrWidget::libraryLanguageNames()
{
    // Never translated: the engine knows the languages by these names.
    return {QStringLiteral("Arabic"),     QStringLiteral("ChinesePRC"), QStringLiteral("ChineseTaiwan"),
            QStringLiteral("Dutch"),      QStringLiteral("English"),    QStringLiteral("French"),
            QStringLiteral("German"),     QStringLiteral("Indonesian"), QStringLiteral("Italian"),
            QStringLiteral("Japanese"),   QStringLiteral("Korean"),     QStringLiteral("PortugueseStandard"),
            QStringLiteral("Russian"),    QStringLiteral("Spanish"),    QStringLiteral("Thai"),
            QStringLiteral("Turkish")};
}

OcrWidget::OcrWidget(QWidget* parent) : AbsDialogWidget(parent)
{
    setObjectName(QStringLiteral("OcrWidget"));
    setDialogId(QStringLiteral("OcrWidget"));
    setWindowTitle(tr("OCR PDF"));
    // Comes before the connections, since it creates the combo box that the first one uses.
    buildForm();
    connect(m_pageRange, &QComboBox::currentIndexChanged, this, &OcrWidget::onComboBoxPageRangeIndexChanged);
    PdfOcrEngine* engine = PdfOcrEngine::instance();
    // Queued because the job is started on a pool thread, while these slots touch widgets and run
    // dialogs, which belong to the GUI thread.
    connect(engine, &PdfOcrEngine::ocrStart, this, &OcrWidget::onOcrStart, Qt::QueuedConnection);
    connect(engine, &PdfOcrEngine::ocrSucess, this, &OcrWidget::onOcrSucess, Qt::QueuedConnection);
    connect(engine, &PdfOcrEngine::ocrError, this, &OcrWidget::onOcrError, Qt::QueuedConnection);
    connect(this, &AbsDialogWidget::SigButtonClicked, this, &OcrWidget::onSigButtonClicked);
}

OcrWidget::~OcrWidget() = default;

// Creates the widgets and their layout. Radio texts, tool tips, page range items and default
// choices are left to initUi(), so the form is not ready for use until both have run.
void OcrWidget::buildForm()
{
    setFixedWidth(480);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 12, 24, 12);
    grid->setVerticalSpacing(20);

    auto* scan = new QWidget(this);
    auto* scanLayout = new QVBoxLayout(scan);
    scanLayout->setContentsMargins(0, 0, 0, 0);
    scanLayout->setSpacing(8);
    QLabel* title = boldLabel(QStringLiteral("label"), tr("Scan Option"), scan);
    title->setFixedSize(432, 22);
    scanLayout->addWidget(title);
    // Takes the member pointers by reference, because it creates the widgets and stores them
    // there.
    const auto radioRow = [&](QRadioButton*& radio, QPushButton*& info, const QString& radioName,
                              const QString& infoName) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        // Both radio buttons get the same parent, which is what makes Qt treat them as mutually
        // exclusive.
        radio = new QRadioButton(scan);
        radio->setObjectName(radioName);
        radio->setFixedHeight(20);
        info = infoButton(infoName, scan);
        row->addWidget(radio);
        row->addWidget(info);
        row->addStretch();
        scanLayout->addLayout(row);
    };
    radioRow(m_editable, m_editableInfo, QStringLiteral("radioButtonEditableText"),
             QStringLiteral("pushButtonEditableText"));
    radioRow(m_searchable, m_searchableInfo, QStringLiteral("radioButtonSearchableText"),
             QStringLiteral("pushButtonSearchableText"));
    grid->addWidget(scan, 0, 0);

    auto* range = new QWidget(this);
    auto* rangeLayout = new QVBoxLayout(range);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rangeLayout->setSpacing(8);
    QLabel* rangeTitle = boldLabel(QStringLiteral("label_2"), tr("Page Range"), range);
    rangeTitle->setFixedSize(432, 22);
    rangeLayout->addWidget(rangeTitle);
    m_pageRange = new QComboBox(range);
    m_pageRange->setObjectName(QStringLiteral("comboBoxPageRange"));
    m_pageRange->setFixedHeight(32);
    rangeLayout->addWidget(m_pageRange);
    auto* spins = new QHBoxLayout;
    spins->setSpacing(8);
    m_startPage = new QSpinBox(range);
    m_startPage->setObjectName(QStringLiteral("spinBoxStartPage"));
    m_startPage->setFixedSize(174, 32);
    auto* dash = new QLabel(range);
    dash->setObjectName(QStringLiteral("label_3"));
    dash->setFixedHeight(32);
    m_endPage = new QSpinBox(range);
    m_endPage->setObjectName(QStringLiteral("spinBoxEndPage"));
    m_endPage->setFixedSize(174, 32);
    spins->addWidget(m_startPage);
    spins->addWidget(dash, 1, Qt::AlignCenter);
    spins->addWidget(m_endPage);
    rangeLayout->addLayout(spins);
    grid->addWidget(range, 1, 0);

    auto* language = new QWidget(this);
    auto* languageLayout = new QVBoxLayout(language);
    languageLayout->setContentsMargins(0, 0, 0, 0);
    languageLayout->setSpacing(8);
    languageLayout->addWidget(boldLabel(QStringLiteral("label_4"), tr("Language Recognition"), language));
    m_languages = new OvdComboBoxCheck(language);
    m_languages->setObjectName(QStringLiteral("OcrLanguagesComboBox"));
    m_languages->setFixedHeight(32);
    m_languages->addCheckItems(languageNames());
    languageLayout->addWidget(m_languages);
    auto* tipRow = new QHBoxLayout;
    tipRow->setSpacing(4);
    m_languageInfo = infoButton(QStringLiteral("pushButtonOcrLanguageTip"), language);
    auto* tip = new QLabel(tr("More than three languages will slow down OCR recognition speed."), language);
    tip->setObjectName(QStringLiteral("labelOcrLanguageTip"));
    tip->setFixedSize(412, 20);
    tipRow->addWidget(m_languageInfo);
    tipRow->addWidget(tip);
    tipRow->addStretch();
    languageLayout->addLayout(tipRow);
    grid->addWidget(language, 2, 0);
}

// Sets the form to its defaults. It clears the lists before filling them, so running it again does
// not double any entries.
void OcrWidget::initUi()
{
    m_languages->clearChecks();
    // Row 4 is English in both name lists; inserting a language before it means changing this
    // number.
    m_languages->setItemChecked(4);
    markMissingLanguages(m_languages, libraryLanguageNames());
    // Clearing and filling the box would otherwise emit currentIndexChanged and run the slot on
    // half-built contents. As the slot stays silent here, the spin boxes are disabled by hand
    // below to match index 0.
    const QSignalBlocker block(m_pageRange);
    m_pageRange->clear();
    // The order is relied on elsewhere: selectedPages() and onComboBoxPageRangeIndexChanged() test
    // for 0, 1 and 2.
    m_pageRange->addItems({tr("Current Page"), tr("All pages"), tr("Custom")});
    m_pageRange->setCurrentIndex(0);
    const QIcon circle(QStringLiteral(":/img/Ocr/Circle.png"));
    for (QPushButton* info : {m_editableInfo, m_searchableInfo, m_languageInfo}) {
        info->setIcon(circle);
        // If the image is missing, the button keeps the 16 by 16 size given by infoButton().
        if (!circle.isNull() && !circle.availableSizes().isEmpty())
            info->setFixedSize(circle.availableSizes().first());
    }
    m_editable->setText(tr("Scan to editable text "));
    m_searchable->setText(tr("Scan to searchable text in image"));
    m_editableInfo->setToolTip(tr("Text in PDF images can only be edited and searched after scanning."));
    m_searchableInfo->setToolTip(tr("Text in PDF images can only be searched  after scanning."));
    m_editable->setChecked(true);
    m_searchable->setChecked(false);
    m_startPage->setEnabled(false);
    m_endPage->setEnabled(false);
}

// `index` is zero-based and the spin boxes are one-based: index 4 shows as page 5. A negative
// index is ignored and the previous page stays. QSpinBox clamps to its range, so with the default
// maximum of 99, index 149 would show 99 instead of 150 unless setPageCount() has run first.
void OcrWidget::setCurrentPage(int index)
{
    if (index < 0)
        return;
    m_currentPage = index;
    m_startPage->setValue(index + 1);
    m_endPage->setValue(index + 1);
}

// With no pages the spin boxes still get the valid range 1 to 1, but m_pageCount stays 0. "All
// pages" then gives an empty list, and a custom range is refused.
void OcrWidget::setPageCount(int count)
{
    m_pageCount = count;
    m_startPage->setRange(1, std::max(1, count));
    m_endPage->setRange(1, std::max(1, count));
}

// Gives the engine names of the checked rows in list order, whatever order the rows are reported
// in. Rows 12 and 4 give "English", "Russian".
QStringList OcrWidget::selectedLanguages() const
{
    const QStringList library = libraryLanguageNames();
    QList<int> rows;
    for (const QString& row : m_languages->checkedIndexes())
        rows << row.toInt();
    // Sorted as numbers; as strings, "12" would come before "4".
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (int row : rows) {
        if (row >= 0 && row < library.size())
            names << library.at(row);
    }
    return names;
}

// Returns zero-based page indexes. An empty list means there is nothing to run: either the custom
// range was refused, which the user has been told here, or the document has no pages.
QList<int> OcrWidget::selectedPages() const
{
    QList<int> pages;
    switch (m_pageRange->currentIndex()) {
    case 0:
        pages << m_currentPage;
        break;
    case 1:
        for (int i = 0; i < m_pageCount; ++i)
            pages << i;
        break;
    case 2: {
        const int start = m_startPage->value();
        const int end = m_endPage->value();
        // The two spin boxes are independent, so the user can set the end before the start. The
        // check against the page count below still matters with an empty document, where the boxes
        // allow page 1 but the count is 0.
        if (end < start) {
            qDebug() << "Ocr page select error: start page < end page ";
            showOcrErrorMessage(tr("The start page number cannot be greater than the end page number"));
        } else if (end > m_pageCount) {
            qDebug() << "Ocr page select error: over page ranger";
            showOcrErrorMessage(tr("There is no page number in this document."));
        } else {
            // Turns the inclusive one-based range into indexes: pages 3 to 5 give 2, 3 and 4.
            for (int i = start - 1; i < end; ++i)
                pages << i;
        }
        break;
    }
    default:
        break;
    }
    return pages;
}

// Finds a name not yet taken in `folder`, which must end with a slash because the parts are simply
// joined. Only the last suffix is dropped: "report.v2.pdf" gives "report.v2_OCR.pdf", then
// "report.v2_OCR(1).pdf" if that exists.
QString OcrWidget::outputPathFor(const QString& folder, const QString& inputPath)
{
    const QString base = QFileInfo(inputPath).completeBaseName();
    QString output = folder + base + QStringLiteral("_OCR.pdf");
    for (int n = 1; QFileInfo::exists(output); ++n)
        output = folder + base + QStringLiteral("_OCR(%1).pdf").arg(n);
    return output;
}

// Checks the languages first, then fills the engine's own PDF record through the shared pointer,
// and starts the job last. Each early return leaves the form open for another try.
void OcrWidget::onPerformOcrPushButtonClick()
{
    // Forgets the previous job's dialog, so that an error in this one does not close a dialog by
    // an outdated id.
    m_progressId.clear();
    auto record = PdfOcrEngine::instance()->ocrParams(PdfOcrEngine::ExportFile::Pdf).dynamicCast<OcrPdfParams>();
    if (!record) {
        qDebug() << "pdfParams is null";
        return;
    }
    const QStringList languages = selectedLanguages();
    if (languages.isEmpty()) {
        showOcrWarningMessage(tr("Please select at least one language"));
        return;
    }
    // One missing language is enough to stop here. The job is not resumed after the download; the
    // user has to start it again.
    if (!OcrDownloadProcess::isInstalled(languages)) {
        // The component brings the missing data; OCR runs once it is in place.
        offerOcrDownload();
        return;
    }
    const QString label = languages.join(QLatin1Char('_'));
    if (m_editable->isChecked()) {
        GaDealer::instance()->sendEvent(QStringLiteral("OCR"), QStringLiteral("Editable"), label, false);
        record->setMode(3);
    } else if (m_searchable->isChecked()) {
        GaDealer::instance()->sendEvent(QStringLiteral("OCR"), QStringLiteral("Searchable"), label, false);
        record->setMode(1);
    }
    record->setSecondOption(0);
    record->setDpi(300);
    // The trailing slash is needed by outputPathFor().
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ocrTemp/");
    if (!QDir(folder).exists()) {
        if (!PrivateFiles::makeFolder(folder)) {
            qDebug() << "Failed to create folder.";
            showOcrWarningMessage(tr("Failed to create temp folder"));
            return;
        }
        qDebug() << "Folder created successfully.";
    }
    record->setPassword(m_password);
    record->setInputPath(m_filePath);
    record->setOutputPath(outputPathFor(folder, m_filePath));
    const QList<int> pages = selectedPages();
    record->setPages(pages);
    record->setLanguages(languages);
    // A refused range has already been reported by selectedPages(). The record keeps the values
    // just written, but no job starts.
    if (pages.isEmpty())
        return;
    // The record must be complete before this point, as the job may begin at once on another
    // thread. The lambda captures nothing, so the job does not depend on this widget staying
    // alive.
    backgroundPool()->start(
        [] { PdfOcrEngine::instance()->startOcr(PdfOcrEngine::ExportFile::Pdf); });
}

void OcrWidget::onCaneclPushButtonClick()
{
    DialogMgr::close(dialogId(), DialogMgr::BtnClose);
}

void OcrWidget::dismiss()
{
    onCaneclPushButtonClick();
}

// Only "Custom", index 2, lets the user edit the page numbers.
void OcrWidget::onComboBoxPageRangeIndexChanged(int index)
{
    m_startPage->setEnabled(index == 2);
    m_endPage->setEnabled(index == 2);
}

// Swaps the form for the progress dialog and stays in exec() until that closes. The queued success
// and error slots can therefore run while this call is still waiting.
void OcrWidget::onOcrStart(PdfOcrEngine::ExportFile type)
{
    if (type != PdfOcrEngine::ExportFile::Pdf)
        return;
    DialogMgr::close(dialogId(), DialogMgr::BtnClose);
    auto progress = QSharedPointer<OcrProcessWidget>::create();
    // Stored before exec(), because the other slots need it to close the dialog during the wait.
    m_progress = progress;
    m_progressId = progress->dialogId();
    const int result = DialogMgr::exec(progress, DialogMgr::FlagsCloseCancel);
    // The title-bar close is the user's cancel too; a close for the job's sake is not.
    if (result == DialogMgr::BtnCancel || (result == DialogMgr::BtnClose && !progress->closedForJob()))
        progress->onCancelButtonClicked(result);
    // Another job may have put its own dialog here during the wait; only this call's dialog is
    // cleared.
    if (m_progress == progress)
        m_progress.reset();
}

// Ends the progress dialog first, then passes the result on to be opened, and mentions skipped
// pages last.
void OcrWidget::onOcrSucess(PdfOcrEngine::ExportFile type, const QString& path)
{
    if (type != PdfOcrEngine::ExportFile::Pdf)
        return;
    GaDealer::instance()->sendEvent(QStringLiteral("OCRDownload"), QStringLiteral("ScanOption"),
                                    QStringLiteral("OCRSuccess"), false);
    qDebug() << "ocr sucess" << path;
    // A job whose last progress report was lost still ends its progress dialog.
    if (m_progress)
        m_progress->closeForJob();
    QStringList context = GaDealer::instance()->openContext();
    // The first entry is assigned below, so the list needs at least one; later entries are kept as
    // they were.
    if (context.isEmpty())
        context << QString();
    context[0] = QStringLiteral("FromOCR");
    GaDealer::instance()->setOpenContext(context);
    WidgetSignalsManager::instance()->sendWidget(QString(), QStringLiteral("openOCRFile"), path);
    tellSkippedPages(PdfOcrEngine::instance()->skippedPages());
}

// Takes zero-based indexes and shows page numbers: 0 and 4 become "Pages 1, 5". An empty list
// shows nothing.
void OcrWidget::tellSkippedPages(const QList<int>& pages)
{
    if (pages.isEmpty())
        return;
    QStringList numbers;
    for (int page : pages)
        numbers << QString::number(page + 1);
    const QString text =
        pages.size() == 1 ? tr("Page %1 already had text of its own and was not recognised again.").arg(numbers.first())
                          : tr("Pages %1 already had text of their own and were not recognised again.")
                                .arg(numbers.join(QStringLiteral(", ")));
    DialogMgr::showMessage(tr("Tips"), text, DialogMgr::IconSuccess, DialogMgr::FlagsCloseOk);
}

void OcrWidget::onOcrError(PdfOcrEngine::ExportFile type, const QString&, const QString& errorInfo, int)
{
    if (type != PdfOcrEngine::ExportFile::Pdf)
        return;
    qDebug() << " OcrWidget::onOcrError" << errorInfo;
    // A cancel is recognised by this exact text alone, so it must stay the same as the engine's
    // message and must not be translated. It brings up no error message, and the progress dialog
    // is left to the cancel that closed it.
    if (errorInfo != QLatin1String("The operation was canceled.")) {
        GaDealer::instance()->sendEvent(QStringLiteral("OCRDownload"), QStringLiteral("ScanOption"),
                                        QStringLiteral("OCRFailed"), false);
        // The pointer is empty once onOcrStart() has returned; the remembered id then still allows
        // a close by name.
        if (m_progress)
            m_progress->closeForJob();
        else if (!m_progressId.isEmpty())
            DialogMgr::close(m_progressId, DialogMgr::BtnClose);
        showOcrErrorMessage(errorInfo);
    } else {
        GaDealer::instance()->sendEvent(QStringLiteral("OCRDownload"), QStringLiteral("ScanOption"),
                                        QStringLiteral("OCRCancel"), false);
    }
}

void OcrWidget::onSigButtonClicked(int)
{
}
