#include "convert/BatchConvert.h"

#include "app/CoreHelpers.h"

#include "app/GuiUtil.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertPrompts.h"
#include "convert/ConvertSettings.h"
#include "convert/Converters.h"
#include "convert/OcrCallback.h"
#include "convert/OcrDownloadProcess.h"
#include "convert/OcrDownloadWidget.h"
#include "convert/PdfOcrEngine.h"

#include "app/ConvertConfig.h"
#include "app/DocumentInfo.h"
#include "app/PDFClientConfig.h"
#include "app/PdfConvertConfig.h"
#include "app/SaveParam.h"
#include "app/ToolUtil.h"
#include "app/appConfig.h"
#include "widgets/DialogMgr.h"

#include <quorvex/Quorvex.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <utility>

namespace {

// 0: "Keep Original DPI", each page at its own pictures' resolution.
const int kImageDpi[] = {0, 72, 96, 120, 150, 300, 450, 600, 1200};
const char* const kOcrLanguages[] = {"Arabic",  "ChinesePRC", "ChineseTaiwan", "Dutch",   "English",
                                     "French",  "German",     "Indonesian",    "Italian", "Japanese",
                                     "Korean",  "PortugueseStandard", "Russian", "Spanish", "Thai", "Turkish"};

// The engine's names of the stored OCR languages (row numbers of the language list).
QStringList ocrLanguageNames(const QStringList& rows)
{
    QStringList names;
    for (const QString& row : rows) {
        const int i = row.toInt();
        if (i >= 0 && i < 16)
            names << QString::fromLatin1(kOcrLanguages[i]);
    }
    return names;
}

QToolButton* toolButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    return button;
}

// Stores "Ocr" alone.
void storeOcrMode(int mode)
{
    TovraData data = TovraData::create();
    if (auto* config = data->createArguments<PdfConvertConfig>()) {
        config->Ocr = mode;
        PDFClientConfig::instance()->conversion->saveConvertArguments(ConvertConfig::BatchOcrGroup, data);
    }
}

// Targets that go through LibreOffice: DOC, XLSX, XLS, PPTX, PPT, RTF, EPUB.
bool throughOffice(int target)
{
    return (target >= 1 && target <= 5) || target == 12 || target == 13;
}

bool ocrOfferWanted()
{
    const BatchConvert::Settings settings = BatchConvert::storedSettings();
    return settings.ocr == 2 && !PDFClientConfig::instance()->preferences->saveParam().convertOcrTip;
}

} // namespace

// ---- BatchBottom ----

BatchBottom::BatchBottom(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BatchBottom"));
    setWindowTitle(tr("Form"));
    setFixedSize(722, 80);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    grid->setContentsMargins(0, 0, 0, 24);
    auto* formatLabel = new QLabel(tr("Output Format"), this);
    formatLabel->setObjectName(QStringLiteral("label_2"));
    formatLabel->setFixedHeight(20);
    auto* folderLabel = new QLabel(tr("Output Folder"), this);
    folderLabel->setObjectName(QStringLiteral("label_3"));
    folderLabel->setFixedHeight(20);
    formatBox = new QComboBox(this);
    formatBox->setObjectName(QStringLiteral("ConvOutFmatCBox"));
    formatBox->setFixedSize(128, 32);
    formatBox->addItems({tr("Word(*.docx)"), tr("Word(*.doc)"), tr("Excel(*.xlsx)"), tr("Excel(*.xls)"),
                         tr("PowerPoint(*.pptx)"), tr("PowerPoint(*.ppt)"), tr("JPG"), tr("JPEG"), tr("PNG"),
                         tr("BMP"), tr("TIFF"), tr("Text"), tr("RTF"), tr("EPUB"), tr("PDF/A")});
    // The list is wider than the box, so "PowerPoint(*.pptx)" shows whole.
    formatBox->view()->setMinimumWidth(formatBox->view()->sizeHintForColumn(0) + 32);
    optionsButton = toolButton(QStringLiteral("ConvOptBtn"), QString(), this);
    optionsButton->setFixedSize(32, 32);
    optionsButton->setIconSize({32, 32});
    optionsButton->setIcon(GuiUtil::icon(QStringLiteral(":/img/convert/convOptBtn.svg")));
    folderBox = new QComboBox(this);
    folderBox->setObjectName(QStringLiteral("ConvOutPathCBox"));
    folderBox->setFixedSize(180, 32);
    folderBox->addItems({tr("Source Directory"), tr("Custom Directory")});
    folderEdit = new QLineEdit(this);
    folderEdit->setObjectName(QStringLiteral("OutDirShow"));
    folderEdit->setFixedSize(128, 32);
    folderEdit->setFocusPolicy(Qt::ClickFocus);
    folderEdit->setAcceptDrops(false);
    folderButton = toolButton(QStringLiteral("SelectOutDir"), QString(), this);
    folderButton->setFixedSize(32, 32);
    folderButton->setIconSize({32, 32});
    folderButton->setIcon(GuiUtil::icon(QStringLiteral(":/img/convert/selectBtn.svg")));
    convertButton = toolButton(QStringLiteral("ConvertButton"), tr("Convert"), this);
    convertButton->setFixedSize(128, 32);
    grid->addWidget(formatLabel, 0, 0);
    grid->addWidget(folderLabel, 0, 4);
    grid->addWidget(formatBox, 1, 0);
    grid->addItem(new QSpacerItem(8, 0, QSizePolicy::Fixed), 1, 1);
    grid->addWidget(optionsButton, 1, 2);
    grid->addItem(new QSpacerItem(16, 0, QSizePolicy::Fixed), 1, 3);
    grid->addWidget(folderBox, 1, 4);
    grid->addItem(new QSpacerItem(8, 0, QSizePolicy::Fixed), 1, 5);
    grid->addWidget(folderEdit, 1, 6);
    grid->addItem(new QSpacerItem(8, 0, QSizePolicy::Fixed), 1, 7);
    grid->addWidget(folderButton, 1, 8);
    grid->addItem(new QSpacerItem(54, 0, QSizePolicy::Expanding), 1, 9);
    grid->addWidget(convertButton, 1, 10);
}

// ---- ConvertItem ----

ConvertItem::ConvertItem(const QString& filePath, QWidget* parent) : QWidget(parent), m_filePath(filePath)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    m_number = new QLabel(this);
    m_number->setFixedWidth(24);
    auto* name = new QLabel(QFileInfo(filePath).fileName(), this);
    name->setToolTip(filePath);
    name->setMinimumWidth(160);
    m_from = new QLineEdit(this);
    m_to = new QLineEdit(this);
    for (QLineEdit* edit : {m_from, m_to}) {
        edit->setFixedWidth(48);
        edit->setValidator(new QIntValidator(1, 999999, edit));
    }
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setFixedWidth(100);
    {
        // Its place stays when hidden, so a converting row keeps its columns in line.
        QSizePolicy policy = m_progress->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        m_progress->setSizePolicy(policy);
    }
    m_status = new QLabel(this);
    m_status->setFixedWidth(100);
    m_restart = new QToolButton(this);
    m_restart->setText(tr("Restart"));
    m_remove = new QToolButton(this);
    m_remove->setText(tr("Remove"));
    m_unlock = new QToolButton(this);
    m_unlock->setObjectName(QStringLiteral("ConvStUnlock"));
    m_unlock->setText(tr("Unlock"));
    row->addWidget(m_number);
    row->addWidget(name, 1);
    row->addWidget(m_from);
    row->addWidget(new QLabel(QStringLiteral("-"), this));
    row->addWidget(m_to);
    row->addWidget(m_progress);
    row->addWidget(m_status);
    // The buttons come and go with the state: a fixed place keeps the columns in line.
    auto* buttons = new QWidget(this);
    buttons->setFixedWidth(150);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_unlock);
    buttonRow->addWidget(m_restart);
    buttonRow->addWidget(m_remove);
    row->addWidget(buttons);
    connect(m_restart, &QToolButton::clicked, this, [this] { emit itemRestart(m_row); });
    connect(m_remove, &QToolButton::clicked, this, [this] { emit deleteItem(this); });
    connect(m_unlock, &QToolButton::clicked, this, [this] { emit itemlockPress(this); });
    refresh();
}

void ConvertItem::setState(int state)
{
    m_state = state;
    refresh();
}

int ConvertItem::progress() const { return m_progress->value(); }

void ConvertItem::setProgress(int percent) { m_progress->setValue(qBound(0, percent, 100)); }

void ConvertItem::setPageCount(int count)
{
    m_pageCount = count;
    m_from->setPlaceholderText(QStringLiteral("1"));
    m_to->setPlaceholderText(QString::number(count));
    if (count > 0) {
        m_from->setText(QStringLiteral("1"));
        m_to->setText(QString::number(count));
    }
}

bool ConvertItem::pageRange(int* start, int* end) const
{
    // An empty field means the first or the last page, never page 0.
    bool okFrom = true, okTo = true;
    const int from = m_from->text().trimmed().isEmpty() ? 1 : m_from->text().toInt(&okFrom);
    const int to = m_to->text().trimmed().isEmpty() ? m_pageCount : m_to->text().toInt(&okTo);
    if (!okFrom || !okTo || from < 1 || to < from || (m_pageCount > 0 && to > m_pageCount))
        return false;
    *start = from;
    *end = to;
    return true;
}

void ConvertItem::setRangeText(const QString& from, const QString& to)
{
    m_from->setText(from);
    m_to->setText(to);
}

void ConvertItem::setPageRangeEnabled(bool enabled)
{
    m_rangeEnabled = enabled;
    refresh();
}

void ConvertItem::setRow(int row)
{
    m_row = row;
    m_number->setText(QString::number(row + 1));
}

void ConvertItem::setLocked(bool locked)
{
    m_locked = locked;
    refresh();
}

void ConvertItem::setStatusTip(const QString& tip) { m_status->setToolTip(tip); }

QString ConvertItem::statusTip() const { return m_status->toolTip(); }

void ConvertItem::refresh()
{
    static const char* const texts[] = {"Checking…", "Ready", "Not convertible", "Success", "Failed", "Converting"};
    m_status->setText(m_state == NotConvertible && m_locked ? tr("Locked") : tr(texts[qBound(0, m_state, 5)]));
    const bool editable = m_rangeEnabled && (m_state == Ready || m_state == Failed);
    m_from->setEnabled(editable);
    m_to->setEnabled(editable);
    m_progress->setVisible(m_state == Converting);
    m_restart->setVisible(m_state == Failed);
    m_unlock->setVisible(m_state == NotConvertible && m_locked);
    // The converting row cannot be removed.
    m_remove->setVisible(m_state != Converting);
}

// ---- BatchConvert ----

BatchConvert::BatchConvert(ConvertBusinessController* controller_, QWidget* parent)
    : AbsDialogWidget(parent), controller(controller_)
{
    setObjectName(QStringLiteral("BatchConvert"));
    setWindowTitle(tr("Batch Convert"));
    setMinimumSize(760, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(19, 12, 19, 0);
    auto* top = new QHBoxLayout;
    m_addButton = toolButton(QStringLiteral("addConvFileBtn"), tr("Add Files"), this);
    m_clearButton = toolButton(QStringLiteral("ClearConvBtn"), tr("Clear"), this);
    top->addWidget(m_addButton);
    top->addStretch(1);
    top->addWidget(m_clearButton);
    layout->addLayout(top);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("ConvertStackedWidget"));
    auto* drop = new QLabel(tr("Drag and drop PDF files here, or add files"), m_stack);
    drop->setAlignment(Qt::AlignCenter);
    m_list = new QListWidget(m_stack);
    m_list->setObjectName(QStringLiteral("ConvertList"));
    m_stack->addWidget(drop);
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);
    m_bottom = new BatchBottom(this);
    layout->addWidget(m_bottom, 0, Qt::AlignHCenter);

    connect(m_addButton, &QToolButton::clicked, this, [this] {
        // The program's file picker: it starts where the user last opened files, never in the
        // program's own folder.
        QStringList files =
            selectOpenFiles(this, QStringLiteral("Open File"), QStringLiteral("All supported formats (*.pdf)"));
        files.sort(Qt::CaseSensitive);
        if (!files.isEmpty())
            addFiles(files, outputFormat);
    });
    connect(m_clearButton, &QToolButton::clicked, this, [this] {
        if (runMode == 2)
            clearList();
    });
    connect(m_bottom->formatBox, &QComboBox::currentIndexChanged, this, &BatchConvert::slotSetConvertType);
    connect(m_bottom->folderBox, &QComboBox::currentIndexChanged, this, &BatchConvert::refreshState);
    connect(m_bottom->folderEdit, &QLineEdit::textChanged, this, [this](const QString& text) { customOutputDir = text; });
    connect(m_bottom->folderButton, &QToolButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, tr("Output Folder"), customOutputDir);
        if (!dir.isEmpty())
            setCustomOutputDir(dir);
    });
    connect(m_bottom->convertButton, &QToolButton::clicked, this, &BatchConvert::startConvert);
    connect(m_bottom->optionsButton, &QToolButton::clicked, this, &BatchConvert::OnConvertOption);
    if (controller)
        connect(controller, &ConvertBusinessController::signalProcessUpdate, this, &BatchConvert::onProcessUpdate,
                Qt::QueuedConnection);
    // A row that OCR converts ends through the OCR engine's own reports.
    connect(
        PdfOcrEngine::instance(), &PdfOcrEngine::ocrStart, this,
        [this](PdfOcrEngine::ExportFile type) {
            if (type != PdfOcrEngine::ExportFile::Pdf)
                ocrConverting = true;
        },
        Qt::QueuedConnection);
    connect(PdfOcrEngine::instance(), &PdfOcrEngine::ocrSucess, this, &BatchConvert::slotOcrSucess,
            Qt::QueuedConnection);
    connect(PdfOcrEngine::instance(), &PdfOcrEngine::ocrError, this, &BatchConvert::slotOcrError, Qt::QueuedConnection);
    connect(OcrCallback::instance(), &OcrCallback::ocrProgress, this, &BatchConvert::slotOcrProgress,
            Qt::QueuedConnection);
    refreshState();
}

void BatchConvert::slotOcrSucess(PdfOcrEngine::ExportFile type, QString outFileName)
{
    if (type == PdfOcrEngine::ExportFile::Pdf || runMode == 2 || !m_current ||
        m_current->state() != ConvertItem::Converting)
        return;
    qDebug() << "BatchConvert::slotOcrError Success";
    m_current->setState(ConvertItem::Success);
    stepToNext(outFileName);
}

void BatchConvert::slotOcrError(PdfOcrEngine::ExportFile type, QString outFileName, QString errorInfo, int errorCode)
{
    Q_UNUSED(errorInfo)
    Q_UNUSED(errorCode)
    if (type == PdfOcrEngine::ExportFile::Pdf || runMode == 2 || !m_current ||
        m_current->state() != ConvertItem::Converting)
        return;
    qDebug() << "BatchConvert::slotOcrError Failed";
    m_current->setState(ConvertItem::Failed);
    stepToNext(outFileName);
}

void BatchConvert::slotOcrProgress(int value)
{
    if (!isVisible() || runMode == 2 || !m_current || m_current->state() != ConvertItem::Converting)
        return;
    m_current->setProgress(value);
}

BatchConvert::~BatchConvert()
{
    if (runMode != 2 && controller)
        controller->restart();
    releaseOffice();
}

QList<ConvertItem*> BatchConvert::items() const
{
    QList<ConvertItem*> items;
    for (int i = 0; i < m_list->count(); ++i)
        items.append(static_cast<ConvertItem*>(m_list->itemWidget(m_list->item(i))));
    return items;
}

void BatchConvert::addFiles(const QStringList& paths, int target)
{
    for (const QString& path : paths) {
        auto* entry = new QListWidgetItem(m_list);
        auto* item = new ConvertItem(path, m_list);
        entry->setSizeHint(QSize(0, 44));
        m_list->setItemWidget(entry, item);
        item->setRow(m_list->count() - 1);
        item->setPageRangeEnabled(outputFormat != 13 && outputFormat != 14);
        connect(item, &ConvertItem::itemRestart, this, &BatchConvert::slotReStart);
        connect(item, &ConvertItem::deleteItem, this, &BatchConvert::slotRemoveItem);
        connect(item, &ConvertItem::itemlockPress, this, &BatchConvert::slotItemLockPress);
        // Opening a file can take long (hundreds from a folder): the check runs on the pool.
        ++m_pendingChecks;
        QPointer<ConvertItem> guard(item);
        ConvertBusinessController* c = controller;
        const QString password = item->password();
        const bool askScanned = ocrOfferWanted();
        (void)QtConcurrent::run([this, guard, c, path, password, askScanned] {
            DocumentInfo info;
            info.setPath(path);
            info.setOpenPassword(password);
            const int result = c->checkPassword(info);
            const int pages = info.pageCount();
            const bool scanned = askScanned && result == 1 && c->isScannedFile(info);
            QMetaObject::invokeMethod(
                this, [this, guard, result, pages, scanned] { onChecked(guard, result, pages, scanned); },
                Qt::QueuedConnection);
        });
    }
    slotSetConvertType(target);
    refreshState();
}

void BatchConvert::onChecked(QPointer<ConvertItem> item, int result, int pages, bool scanned)
{
    --m_pendingChecks;
    if (item) {
        switch (result) {
        case 1:
            item->setPageCount(pages);
            item->setState(ConvertItem::Ready);
            if (scanned)
                m_scannedRows.append(item);
            break;
        case 2:
            item->setPageCount(pages);
            item->setLocked(true);
            item->setState(ConvertItem::NotConvertible);
            item->setStatusTip(tr("The document does not permit copying its content."));
            break;
        case 3:
            item->setLocked(true);
            item->setState(ConvertItem::NotConvertible);
            item->setStatusTip(tr("The document needs an open password."));
            break;
        default:
            m_unreadable.append(item->filePath());
            slotRemoveItem(item);
            break;
        }
    }
    if (m_pendingChecks == 0) {
        // Asked only once every row is checked: a modal prompt must not let later checks in.
        offerOcr();
        if (!m_unreadable.isEmpty()) {
            const QStringList unreadable = std::exchange(m_unreadable, {});
            DialogMgr::exec(QSharedPointer<FormatIncorrectDialog>::create(unreadable, this),
                            DialogMgr::BtnOk | DialogMgr::BtnCancel | DialogMgr::BtnClose);
        }
        refreshState();
        emit rowsChecked();
    }
}

void BatchConvert::offerOcr()
{
    const QList<QPointer<ConvertItem>> rows = std::exchange(m_scannedRows, {});
    for (const QPointer<ConvertItem>& row : rows) {
        if (!row || !ocrOfferWanted())
            continue;
        const auto prompt = QSharedPointer<OpenOcr>::create(this);
        const int answer = DialogMgr::exec(prompt, DialogMgr::BtnClose, {tr("Disable"), tr("Enable")});
        if (prompt->isHideChecked()) {
            appConfig* preferences = PDFClientConfig::instance()->preferences;
            SaveParam param = preferences->saveParam();
            param.convertOcrTip = true;
            preferences->setSaveParam(param);
        }
        if (answer == 1)
            openOcrWork(true);
    }
}

BatchConvert::Settings BatchConvert::storedSettings()
{
    Settings settings;
    const TovraData data = PDFClientConfig::instance()->conversion->convertArguments(true);
    if (const PdfConvertConfig* config = data ? data->getArguments<PdfConvertConfig>() : nullptr) {
        settings.ocr = config->Ocr;
        settings.ocrLanguages = config->OcrLanguages;
        settings.excelConvert = config->ExcelConvert;
        settings.imageQuality = config->ImageQuality;
        settings.pdfAFormat = config->pdfAFormat;
    }
    return settings;
}

void BatchConvert::OnConvertOption()
{
    QSharedPointer<ConvertSettingDialog> options;
    if (outputFormat == 2 || outputFormat == 3)
        options = QSharedPointer<ExcelSetting>::create(this);
    else if (outputFormat >= 6 && outputFormat <= 10)
        options = QSharedPointer<ImageSetting>::create(outputFormat, this);
    else if (outputFormat >= 0 && outputFormat <= 13)
        options = QSharedPointer<WordSetting>::create(outputFormat, this);
    const int flags = DialogMgr::BtnCancel | DialogMgr::BtnClose;
    if (outputFormat == 14) {
        const auto pdfa = QSharedPointer<PDFASetting>::create(this);
        if (DialogMgr::exec(pdfa, flags, {tr("Confirm")}) == 0)
            pdfa->saveSetting();
        return;
    }
    if (!options || DialogMgr::exec(options, flags, {tr("Confirm")}) != 0)
        return;
    options->saveArguments();
    if (const auto ocr = options.objectCast<OcrSettingDialog>(); ocr && ocr->isOcrEnabled())
        openOcrWork(false);
}

void BatchConvert::openOcrWork(bool turnOn)
{
    if (turnOn)
        storeOcrMode(1);
    const QSharedPointer<OcrDownloadProcess> download = OcrDownloadProcess::instance();
    connect(download.data(), &OcrDownloadProcess::ocrDownloadCancel, this, &BatchConvert::onOcrDownloadStopped,
            Qt::UniqueConnection);
    connect(download.data(), &OcrDownloadProcess::ocrDownLoadError, this, &BatchConvert::onOcrDownloadStopped,
            Qt::UniqueConnection);
    connect(download.data(), &OcrDownloadProcess::ocrFileDownloadCompletes, this,
            &BatchConvert::onOcrDownloadFinished, Qt::UniqueConnection);
    if (download->isBusy()) {
        download->showProgress();
        return;
    }
    if (OcrDownloadProcess::isInstalled(ocrLanguageNames(storedSettings().ocrLanguages)))
        return;
    if (m_ocrDownloadPrompt) {
        download->showProgress();
        return;
    }
    m_ocrDownloadPrompt = QSharedPointer<OcrDownloadWidget>::create();
    const int answer = DialogMgr::exec(m_ocrDownloadPrompt, DialogMgr::BtnCancel | DialogMgr::BtnClose,
                                       {tr("Download")});
    if (answer == 0 && m_ocrDownloadPrompt)
        startOcrDownload(m_ocrDownloadPrompt.data());
    else
        onOcrDownloadStopped();
}

void BatchConvert::onOcrDownloadStopped()
{
    if (!isActiveWindow())
        storeOcrMode(2);
    // Dropped in any case: a kept prompt would later stand for a download that is not running.
    m_ocrDownloadPrompt.reset();
}

void BatchConvert::onOcrDownloadFinished()
{
    storeOcrMode(1);
    m_ocrDownloadPrompt.reset();
}

void BatchConvert::setCustomOutputDir(const QString& dir)
{
    customOutputDir = dir;
    m_bottom->folderBox->setCurrentIndex(1);
    m_bottom->folderEdit->setText(dir);
}

QString BatchConvert::outputFileName(const QString& filePath)
{
    QString folder = QFileInfo(filePath).absolutePath();
    if (m_bottom->folderBox->currentIndex() == 1) {
        if (!QDir().mkpath(customOutputDir) || customOutputDir.isEmpty()) {
            DialogMgr::showMessage(tr("Error"),
                                   tr("The file output path does not exist or could not be created. Please select again"),
                                   2, DialogMgr::FlagsCloseOk);
            return {};
        }
        folder = customOutputDir;
    }
    return convertOutputFile(folder, filePath, outputFormat);
}

QString BatchConvert::outputFolderName(const QString& filePath)
{
    const QString file = outputFileName(filePath);
    return file.isEmpty() ? QString() : convertOutputFolder(QFileInfo(file).absolutePath(), filePath);
}

void BatchConvert::startConvert()
{
    if (runMode != 2 || m_pendingChecks > 0)
        return;
    m_firstOutputFolder.clear();
    ConvertItem* first = nextRow(nullptr);
    if (!first) {
        runMode = 2;
        refreshState();
        return;
    }
    runMode = 1;
    refreshState();
    // Starting LibreOffice is most of a short row's cost: a batch keeps one for all its rows.
    if (throughOffice(outputFormat) && nextRow(first) && !m_officeHeld) {
        quorvex::holdOffice();
        m_officeHeld = true;
    }
    taskConverting(first);
}

void BatchConvert::releaseOffice()
{
    if (std::exchange(m_officeHeld, false))
        quorvex::releaseOffice();
}

ConvertItem* BatchConvert::nextRow(ConvertItem* after) const
{
    const QList<ConvertItem*> rows = items();
    const qsizetype from = after ? rows.indexOf(after) + 1 : 0;
    for (qsizetype i = from; i < rows.size(); ++i)
        if (rows[i]->state() != ConvertItem::NotConvertible && rows[i]->state() != ConvertItem::Checking)
            return rows[i];
    return nullptr;
}

void BatchConvert::taskConverting(ConvertItem* item)
{
    m_current = item;
    ocrConverting = false;
    const QSharedPointer<AbstractConvert> converter = createConverter(outputFormat);
    int start = -1, end = -1;
    const bool wholeDocument = outputFormat == 13 || outputFormat == 14;
    if (!converter || (!wholeDocument && !item->pageRange(&start, &end))) {
        item->setState(ConvertItem::Failed);
        item->setStatusTip(tr("The page range is not valid."));
        QMetaObject::invokeMethod(this, [this] { stepToNext(QString()); }, Qt::QueuedConnection);
        return;
    }
    ConvertParam& param = converter->param();
    const bool image = outputFormat >= 6 && outputFormat <= 10;
    param.outputPath = image ? outputFolderName(item->filePath()) : outputFileName(item->filePath());
    if (param.outputPath.isEmpty()) {
        item->setState(ConvertItem::Failed);
        QMetaObject::invokeMethod(this, [this] { stepToNext(QString()); }, Qt::QueuedConnection);
        return;
    }
    Settings settings = storedSettings();
    const bool ocrInstalled = OcrDownloadProcess::isInstalled(ocrLanguageNames(settings.ocrLanguages));
    if (!ocrInstalled && settings.ocr != 2) {
        settings.ocr = 2;
        storeOcrMode(2);
    }
    if (image) {
        auto arguments = QSharedPointer<ImageArguments>::create();
        arguments->dpi = kImageDpi[qBound(0, settings.imageQuality, 8)];
        param.arguments = arguments;
    } else {
        auto arguments = QSharedPointer<ConvertArguments>::create();
        if (outputFormat == 14) {
            arguments->targetSetting = settings.pdfAFormat;
        } else {
            arguments->ocrMode = settings.ocr;
            for (const QString& index : settings.ocrLanguages) {
                const int i = index.toInt();
                if (i >= 0 && i < 16)
                    arguments->languages.append(tr(kOcrLanguages[i]));
            }
            arguments->targetSetting = settings.excelConvert;
        }
        param.arguments = arguments;
    }
    param.inputPath = item->filePath();
    param.inputFormat = 0;
    param.startPage = wholeDocument ? -1 : start;
    param.endPage = wholeDocument ? -1 : end;
    param.password = item->password();
    item->setProgress(0);
    item->setState(ConvertItem::Converting);
    item->setOutputPath(param.outputPath);
    const QPointer<ConvertItem> row(item);
    connect(converter.data(), &AbstractConvert::errorCode, this, [row](int code) {
        if (code != 6 && code != 8 && code != 18)
            qDebug() << "ConvertConverting Fail code" << code;
        if (row)
            row->setStatusTip(errorText(code));
    }, Qt::QueuedConnection);
    ConvertBusinessController* c = controller;
    (void)QtConcurrent::run([converter, c] { converter->doConvert(c); });
}

void BatchConvert::onProcessUpdate(const Convert::Status& status)
{
    if (runMode == 2 || !m_current || m_current->state() != ConvertItem::Converting)
        return; // a closed run's late report, or another job's
    if (status.state == 1) {
        m_current->setProgress(int(status.progress * 100));
        return;
    }
    m_current->setState(status.state == 0 ? ConvertItem::Success : ConvertItem::Failed);
    stepToNext(m_current->outputPath());
}

void BatchConvert::stepToNext(const QString& outputPath)
{
    if (runMode == 2)
        return;
    const QString folder = QFileInfo(outputPath).absolutePath();
    if (runMode == 1) {
        if (m_firstOutputFolder.isEmpty())
            m_firstOutputFolder = folder;
        if (ConvertItem* next = nextRow(m_current)) {
            taskConverting(next);
            return;
        }
    }
    const bool failed = m_current && m_current->state() == ConvertItem::Failed;
    const bool reveal = runMode == 1 ? (items().size() == 1 ? !failed : folder == m_firstOutputFolder) : !failed;
    runMode = 2;
    releaseOffice();
    m_current = nullptr;
    refreshState();
    if (reveal && !outputPath.isEmpty())
        ToolUtil::revealInExplorer(outputPath);
    emit runFinished();
}

void BatchConvert::slotReStart(int row)
{
    // One run at a time: a failed row restarts only when the dialog is idle.
    const QList<ConvertItem*> rows = items();
    if (runMode != 2 || row < 0 || row >= rows.size())
        return;
    runMode = 0;
    taskConverting(rows[row]);
    refreshState();
}

void BatchConvert::slotRemoveItem(ConvertItem* item)
{
    if (!item || item == m_current)
        return;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->itemWidget(m_list->item(i)) == item) {
            delete m_list->takeItem(i);
            item->deleteLater();
            break;
        }
    }
    const QList<ConvertItem*> rows = items();
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setRow(i);
    refreshState();
}

void BatchConvert::slotSetConvertType(int index)
{
    for (ConvertItem* item : items())
        item->setPageRangeEnabled(index != 13 && index != 14);
    if (index != outputFormat || m_bottom->formatBox->currentIndex() != index) {
        outputFormat = index;
        m_bottom->formatBox->setCurrentIndex(index);
    }
}

void BatchConvert::refreshState()
{
    const bool idle = runMode == 2;
    const bool hasRows = m_list->count() > 0;
    for (QWidget* w : {static_cast<QWidget*>(m_bottom->folderButton), static_cast<QWidget*>(m_bottom->optionsButton),
                       static_cast<QWidget*>(m_bottom->formatBox), static_cast<QWidget*>(m_bottom->folderBox),
                       static_cast<QWidget*>(m_bottom->folderEdit), static_cast<QWidget*>(m_addButton)})
        w->setEnabled(idle);
    m_clearButton->setEnabled(idle && hasRows);
    m_bottom->convertButton->setEnabled(idle && hasRows);
    m_stack->setCurrentIndex(hasRows ? 1 : 0);
    const bool custom = m_bottom->folderBox->currentIndex() != 0;
    m_bottom->folderEdit->setVisible(custom);
    m_bottom->folderButton->setVisible(custom);
}

void BatchConvert::abandonRun()
{
    runMode = 2;
    ++m_generation;
    m_current = nullptr;
    if (ocrConverting)
        OcrCallback::instance()->cancel();
    else if (controller)
        controller->restart(); // ends our worker child, and only it
    releaseOffice();
}

void BatchConvert::dismiss()
{
    if (runMode != 2) {
        const int answer = DialogMgr::execMessage(
            tr("warning"),
            tr("The current task is in progress, are you sure you want to close it?After confirmation, all tasks will "
               "be unconverted."),
            1, DialogMgr::FlagsOkCancel);
        if (answer != DialogMgr::BtnOk)
            return;
        abandonRun();
    }
    clearList();
    AbsDialogWidget::dismiss();
}

void BatchConvert::clearList()
{
    m_list->clear();
    refreshState();
}

QString BatchConvert::errorText(int code)
{
    switch (code) {
    case 6: return tr("The file has no pages. Conversion failed.");
    case 8: return tr("The file has no tables. Conversion failed.");
    case 18: return tr("The folder path is read-only. Please correct or try again.");
    default: return tr("Conversion failed");
    }
}
