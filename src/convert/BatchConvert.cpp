/*
 * Runs the dialog that converts a list of PDF files one after another. Each added file becomes a
 * row and is checked on a background pool. A run hands the current row's converter to that pool
 * and waits for a queued report from the controller or the OCR engine, which marks the row and
 * moves on through stepToNext. runMode ties this together: 2 is idle, 1 a run over the list, 0 the
 * restart of a single row. Reports count only during a run and while the current row is
 * converting.
 */
#include "convert/BatchConvert.h"

#include "app/Announcer.h"
#include "app/BackgroundPool.h"
#include "app/CoreHelpers.h"

#include "app/GuiUtil.h"
#include "app/PrivateFiles.h"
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
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <utility>

namespace {

// 0: "Keep Original DPI", each page at its own pictures' resolution.
const int kImageDpi[] = {0, 72, 96, 120, 150, 300, 450, 600, 1200};
// A language's place in this table is the number kept in the settings, so the order is fixed: a
// stored 4 means English. The code that reads the table tests for 0 to 15, which must change with
// its length.
const char* const kOcrLanguages[] = {"Arabic",  "ChinesePRC", "ChineseTaiwan", "Dutch",   "English",
                                     "French",  "German",     "Indonesian",    "Italian", "Japanese",
                                     "Korean",  "PortugueseStandard", "Russian", "Spanish", "Thai", "Turkish"};

// The engine's names of the stored OCR languages (row numbers of the language list).
QStringList ocrLanguageNames(const QStringList& rows)
{
    // Numbers outside the table are dropped, so the result can be shorter than the input.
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
    // The numbers are positions in the format box. DOCX (0), the pictures (6 to 10), text (11) and
    // PDF/A (14) are not among them, so startConvert holds no office process for those.
    return (target >= 1 && target <= 5) || target == 12 || target == 13;
}

// An offer makes sense only while OCR is off (mode 2) and the user has not ticked the prompt's
// hide box, which offerOcr stores as convertOcrTip.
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
    // The size is the sum of the grid's parts: 128 + 8 + 32 + 16 + 180 + 8 + 128 + 8 + 32 + 54 +
    // 128 = 722 wide and 20 + 4 + 32 + 24 = 80 high. A new width for one of the widgets has to be
    // balanced here or in a spacer.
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
    // The position in this list is the format number used throughout: 2 and 3 are Excel, 6 to 10
    // pictures, 13 EPUB, 14 PDF/A. Inserting or moving an entry shifts the meaning of each number
    // test on outputFormat.
    formatBox->addItems({tr("Word(*.docx)"), tr("Word(*.doc)"), tr("Excel(*.xlsx)"), tr("Excel(*.xls)"),
                         tr("PowerPoint(*.pptx)"), tr("PowerPoint(*.ppt)"), tr("JPG"), tr("JPEG"), tr("PNG"),
                         tr("BMP"), tr("TIFF"), tr("Text"), tr("RTF"), tr("EPUB"), tr("PDF/A")});
    // The list is wider than the box, so "PowerPoint(*.pptx)" shows whole.
    formatBox->view()->setMinimumWidth(formatBox->view()->sizeHintForColumn(0) + 32);
    optionsButton = toolButton(QStringLiteral("ConvOptBtn"), QString(), this);
    optionsButton->setFixedSize(32, 32);
    optionsButton->setIconSize({32, 32});
    optionsButton->setIcon(GuiUtil::icon(QStringLiteral(":/img/convert/convOptBtn.svg")));
    optionsButton->setAccessibleName(tr("Options"));
    folderBox = new QComboBox(this);
    folderBox->setObjectName(QStringLiteral("ConvOutPathCBox"));
    folderBox->setFixedSize(180, 32);
    // The position is tested elsewhere: 0 writes beside the source file, 1 into customOutputDir.
    folderBox->addItems({tr("Source Directory"), tr("Custom Directory")});
    folderEdit = new QLineEdit(this);
    folderEdit->setObjectName(QStringLiteral("OutDirShow"));
    folderEdit->setFixedSize(128, 32);
    folderEdit->setFocusPolicy(Qt::ClickFocus);
    folderEdit->setAcceptDrops(false);
    folderEdit->setAccessibleName(tr("Output Folder"));
    folderButton = toolButton(QStringLiteral("SelectOutDir"), QString(), this);
    folderButton->setFixedSize(32, 32);
    folderButton->setIconSize({32, 32});
    folderButton->setIcon(GuiUtil::icon(QStringLiteral(":/img/convert/selectBtn.svg")));
    folderButton->setAccessibleName(tr("Choose Folder"));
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

// ---- BatchConvert ----

namespace {
// Both styles pick the stack by its object name, ConvertStackedWidget; under another name neither
// would apply.
const char normalStackStyle[] =
    "QStackedWidget#ConvertStackedWidget{background-color: #FFFFFF;border: 1px solid  #dbdce0;border-radius: 4px;}  ";
const char dropStackStyle[] =
    "QStackedWidget#ConvertStackedWidget{background-color: #e5f5f0;border: 2px dashed  #00ad6f;border-radius: 4px;}  ";
} // namespace

// Accepts a drag that carries URLs of whatever kind; which of them are PDF files is settled in
// dropEvent. The dashed frame shows only while the list is empty, when the drop hint is on view.
void BatchConvert::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        if (m_list->count() == 0)
            m_stack->setStyleSheet(QLatin1String(dropStackStyle));
        event->acceptProposedAction();
    }
    AbsDialogWidget::dragEnterEvent(event);
}

void BatchConvert::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_stack->setStyleSheet(QLatin1String(normalStackStyle));
    AbsDialogWidget::dragLeaveEvent(event);
}

// Keeps local files with a pdf suffix in any letter case. A web address has an empty local path
// and a folder is not a file, so both fall out here. The normal frame comes back even if nothing
// is left to add.
void BatchConvert::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls()) {
        const QFileInfo info(url.toLocalFile());
        if (info.isFile() && info.suffix().toLower() == QLatin1String("pdf"))
            files.append(url.toLocalFile());
    }
    if (!files.isEmpty())
        addFiles(files, outputFormat);
    m_stack->setStyleSheet(QLatin1String(normalStackStyle));
    AbsDialogWidget::dropEvent(event);
}

BatchConvert::BatchConvert(ConvertBusinessController* controller_, QWidget* parent)
    : AbsDialogWidget(parent), controller(controller_)
{
    setObjectName(QStringLiteral("BatchConvert"));
    setFixedSize(770, 416);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_3"));
    layout->setSpacing(0);
    layout->setContentsMargins(24, 22, 24, 20);
    auto* mission = new QWidget(this);
    mission->setObjectName(QStringLiteral("ConvertMission"));
    mission->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* missionLayout = new QVBoxLayout(mission);
    missionLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    missionLayout->setSpacing(12);
    missionLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mission);
    auto* top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("horizontalLayout_2"));
    top->setSpacing(0);
    m_addButton = new AddConvFileBtn(mission);
    m_addButton->setObjectName(QStringLiteral("addConvFileBtn"));
    m_addButton->setFixedSize(106, 24);
    m_clearButton = new QPushButton(tr("Clear All"), mission);
    m_clearButton->setObjectName(QStringLiteral("ClearConvBtn"));
    m_clearButton->setFixedSize(82, 24);
    top->addWidget(m_addButton);
    top->addItem(new QSpacerItem(12, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    top->addWidget(m_clearButton);
    top->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    missionLayout->addLayout(top);
    m_stack = new QStackedWidget(mission);
    m_stack->setObjectName(QStringLiteral("ConvertStackedWidget"));
    {
        // Page 0: the empty list's drop hint.
        auto* page = new QWidget(m_stack);
        page->setObjectName(QStringLiteral("page"));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        auto* empty = new QFrame(page);
        empty->setObjectName(QStringLiteral("convertEmpty"));
        empty->setFrameShape(QFrame::StyledPanel);
        empty->setFrameShadow(QFrame::Raised);
        auto* grid = new QGridLayout(empty);
        grid->setObjectName(QStringLiteral("gridLayout"));
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addItem(new QSpacerItem(20, 86, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
        grid->addItem(new QSpacerItem(267, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
        auto* column = new QVBoxLayout;
        column->setObjectName(QStringLiteral("verticalLayout_5"));
        auto* pictureRow = new QHBoxLayout;
        pictureRow->setObjectName(QStringLiteral("horizontalLayout"));
        pictureRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        auto* picture = new QLabel(empty);
        picture->setObjectName(QStringLiteral("dragPixmap"));
        picture->setFixedSize(88, 88);
        picture->setPixmap(GuiUtil::icon(QStringLiteral(":/img/convert/dragPixmap.svg")).pixmap(88, 88));
        pictureRow->addWidget(picture);
        pictureRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        column->addLayout(pictureRow);
        auto* hint = new QLabel(tr("Drag and drop to add files"), empty);
        hint->setObjectName(QStringLiteral("label_2"));
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
        grid->addLayout(column, 1, 1, 1, 2);
        grid->addItem(new QSpacerItem(243, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 3);
        grid->addItem(new QSpacerItem(17, 75, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 2);
        pageLayout->addWidget(empty);
        m_stack->addWidget(page);
    }
    {
        // Page 1: the column heads over the rows, in the rows' widths.
        auto* page = new QWidget(m_stack);
        page->setObjectName(QStringLiteral("page_2"));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setObjectName(QStringLiteral("verticalLayout_6"));
        pageLayout->setSpacing(0);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        auto* header = new QWidget(page);
        header->setObjectName(QStringLiteral("convertHeader"));
        header->setFixedHeight(36);
        auto* heads = new QHBoxLayout(header);
        heads->setObjectName(QStringLiteral("horizontalLayout_5"));
        heads->setSpacing(8);
        heads->setContentsMargins(16, 8, 16, 8);
        // The widths add up to 648; with five gaps of 8 and the side margins of 16 that makes 720,
        // which fits the 722 px left of the dialog's 770 after its own margins of 24.
        const struct {
            const char* name;
            int width;
            const char* text;
        } columns[] = {{"noLab", 40, QT_TR_NOOP("NO.")},
                       {"nameLab", 186, QT_TR_NOOP("Name")},
                       {"totalLab", 106, QT_TR_NOOP("Total Pages")},
                       {"rangeLab", 130, QT_TR_NOOP("Page Range")},
                       {"statusLab", 106, QT_TR_NOOP("Status")},
                       {"optionLab", 80, QT_TR_NOOP("Option")}};
        for (const auto& column : columns) {
            // QT_TR_NOOP only marks the texts for the translation tools; the lookup happens here.
            auto* label = new QLabel(tr(column.text), header);
            label->setObjectName(QLatin1String(column.name));
            label->setFixedSize(column.width, 20);
            heads->addWidget(label);
        }
        heads->addStretch(1);
        pageLayout->addWidget(header);
        m_list = new QListWidget(page);
        m_list->setObjectName(QStringLiteral("ConvertList"));
        m_list->setAccessibleName(tr("Files"));
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        pageLayout->addWidget(m_list, 1);
        m_stack->addWidget(page);
    }
    missionLayout->addWidget(m_stack, 1);
    // Holds only until the refreshState at the end of the constructor, which turns to the drop
    // hint for the empty list.
    m_stack->setCurrentIndex(1);
    m_stack->setStyleSheet(QLatin1String(normalStackStyle));
    // The frame shows the bar under the content, in its own bottom bar.
    m_bottom = new BatchBottom(nullptr);
    setWindowTitle(QStringLiteral("Convert"));
    setAcceptDrops(true);

    connect(m_addButton, &AddConvFileBtn::toAddOpenFiles, this, &BatchConvert::OnAddOpenFiles);
    connect(m_addButton, &AddConvFileBtn::toAddFolder, this, &BatchConvert::OnAddFolder);
    connect(m_addButton, &AddConvFileBtn::toAddFiles, this, [this] {
        // The program's file picker: it starts where the user last opened files, never in the
        // program's own folder.
        QStringList files =
            selectOpenFiles(this, QStringLiteral("Open File"), QStringLiteral("All supported formats (*.pdf)"));
        files.sort(Qt::CaseSensitive);
        if (!files.isEmpty())
            addFiles(files, outputFormat);
    });
    // Rows may go only when idle, because a run still works on the row in m_current and finds the
    // next one by its place.
    connect(m_clearButton, &QPushButton::clicked, this, [this] {
        if (runMode == 2)
            clearList();
    });
    connect(m_bottom->formatBox, &QComboBox::currentIndexChanged, this, &BatchConvert::slotSetConvertType);
    connect(m_bottom->folderBox, &QComboBox::currentIndexChanged, this, &BatchConvert::refreshState);
    // Typing and setCustomOutputDir both change the field, so customOutputDir follows the text
    // shown.
    connect(m_bottom->folderEdit, &QLineEdit::textChanged, this, [this](const QString& text) { customOutputDir = text; });
    connect(m_bottom->folderButton, &QToolButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, tr("Output Folder"), customOutputDir);
        if (!dir.isEmpty())
            setCustomOutputDir(dir);
    });
    connect(m_bottom->convertButton, &QToolButton::clicked, this, &BatchConvert::startConvert);
    connect(m_bottom->optionsButton, &QToolButton::clicked, this, &BatchConvert::OnConvertOption);
    // Queued, so that the slot runs on the dialog's thread whichever thread reports, as it changes
    // row widgets. The slot is given no row and takes the report to be about m_current.
    if (controller)
        connect(controller, &ConvertBusinessController::signalProcessUpdate, this, &BatchConvert::onProcessUpdate,
                Qt::QueuedConnection);
    // A row that OCR converts ends through the OCR engine's own reports.
    connect(
        PdfOcrEngine::instance(), &PdfOcrEngine::ocrStart, this,
        [this](PdfOcrEngine::ExportFile type) {
            // abandonRun reads this flag to choose what to stop, the OCR engine or the
            // controller's worker. taskConverting clears it at the start of each row.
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

// The OCR engine is shared, so a report can belong to other work. OCR to Pdf is not this dialog's,
// and a report that finds no run or no converting row is dropped; otherwise the next step would be
// taken for a row that has not ended.
void BatchConvert::slotOcrSucess(PdfOcrEngine::ExportFile type, QString outFileName)
{
    if (type == PdfOcrEngine::ExportFile::Pdf || runMode == 2 || !m_current ||
        m_current->state() != ConvertItem::Converting)
        return;
    qDebug() << "BatchConvert::slotOcrError Success";
    m_current->setState(ConvertItem::Success);
    stepToNext(outFileName);
}

// Filters like slotOcrSucess. A failed row does not end a run over the list: stepToNext goes on
// with the row after it.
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

// Progress is only for show, so a hidden dialog skips it, while the slots that end a row work
// hidden as well.
void BatchConvert::slotOcrProgress(int value)
{
    if (!isVisible() || runMode == 2 || !m_current || m_current->state() != ConvertItem::Converting)
        return;
    m_current->setProgress(value);
}

// A dialog destroyed during a run restarts the controller to end its worker, and gives back the
// office hold, which would otherwise outlast the dialog.
BatchConvert::~BatchConvert()
{
    if (runMode != 2 && controller)
        controller->restart();
    releaseOffice();
    // The bar lives in a frame's bottom bar, or without a parent between two showings.
    if (m_bottom)
        m_bottom->deleteLater();
}

QWidget* BatchConvert::bottomWidget()
{
    return m_bottom;
}

// The list is built anew on each call in display order, so an index in it is also the row in
// m_list. The cast relies on addFiles giving each entry a ConvertItem as its widget.
QList<ConvertItem*> BatchConvert::items() const
{
    QList<ConvertItem*> items;
    for (int i = 0; i < m_list->count(); ++i)
        items.append(static_cast<ConvertItem*>(m_list->itemWidget(m_list->item(i))));
    return items;
}

// Adds a row for each path, without looking for paths already listed, then switches the whole list
// to `target`. The rows appear at once and are not convertible until their checks come back
// through onChecked.
void BatchConvert::addFiles(const QStringList& paths, int target)
{
    for (const QString& path : paths) {
        // Created with the list as parent, the entry is appended at once, so count() - 1 below is
        // its row.
        auto* entry = new QListWidgetItem(m_list);
        // The row's widget shows the file; the row itself is named by it for assistive technology.
        entry->setData(Qt::AccessibleTextRole, QFileInfo(path).fileName());
        auto* item = new ConvertItem(path);
        item->setFile(entry, path);
        entry->setSizeHint(QSize(0, 52));
        m_list->setItemWidget(entry, item);
        item->setRow(m_list->count() - 1);
        item->setPageRangeEnabled(outputFormat != 13 && outputFormat != 14);
        connect(item, &ConvertItem::itemRestart, this, &BatchConvert::slotReStart);
        connect(item, &ConvertItem::deleteItem, this, &BatchConvert::slotRemoveItem);
        connect(item, &ConvertItem::itemlockPress, this, &BatchConvert::slotItemLockPress);
        // Opening a file can take long (hundreds from a folder): the check runs on the pool.
        ++m_pendingChecks;
        // What the worker needs is read here, on the dialog's thread, so that it touches no widget
        // or setting itself. guard turns null if the row is deleted before its check is back.
        QPointer<ConvertItem> guard(item);
        ConvertBusinessController* c = controller;
        const QString password = item->password();
        const bool askScanned = ocrOfferWanted();
        (void)QtConcurrent::run(backgroundPool(), [this, guard, c, path, password, askScanned] {
            DocumentInfo info;
            info.setPath(path);
            info.setOpenPassword(password);
            const int result = c->checkPassword(info);
            const int pages = info.pageCount();
            // The order of the tests spares work: the scan test runs only when an offer is wanted
            // and the file passed its check with result 1.
            const bool scanned = askScanned && result == 1 && c->isScannedFile(info);
            QMetaObject::invokeMethod(
                this, [this, guard, result, pages, scanned] { onChecked(guard, result, pages, scanned); },
                Qt::QueuedConnection);
        });
    }
    // Comes after the loop, because the new rows were set up for the old outputFormat; this call
    // sets the page range fields of all rows for the new one.
    slotSetConvertType(target);
    refreshState();
}

// Result 1 makes the row ready. Results 2 and 3 leave it in the list, locked and passed over by
// nextRow. Any other result removes the row and keeps its path for one common message.
void BatchConvert::onChecked(QPointer<ConvertItem> item, int result, int pages, bool scanned)
{
    // Counted down even if the row is gone, or startConvert would stay blocked. With three files
    // added the count runs 3, 2, 1, 0, and the prompts below come once, at 0.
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
            // The member is emptied before the dialog runs its own event loop, so these paths are
            // shown once and the next files added start with an empty list.
            const QStringList unreadable = std::exchange(m_unreadable, {});
            DialogMgr::exec(QSharedPointer<FormatIncorrectDialog>::create(unreadable, this),
                            DialogMgr::BtnOk | DialogMgr::BtnCancel | DialogMgr::BtnClose);
        }
        refreshState();
        emit rowsChecked();
    }
}

// ocrOfferWanted is asked again for each row, as one answer can settle the rest: with three
// scanned rows, a ticked hide box on the first silences the other two, and so does an Enable that
// leaves OCR on. Rows removed in the meantime are null and skipped.
void BatchConvert::offerOcr()
{
    const QList<QPointer<ConvertItem>> rows = std::exchange(m_scannedRows, {});
    for (const QPointer<ConvertItem>& row : rows) {
        if (!row || !ocrOfferWanted())
            continue;
        const auto prompt = QSharedPointer<OpenOcr>::create(this);
        const int answer = DialogMgr::exec(prompt, DialogMgr::BtnClose, {tr("Disable"), tr("Enable")});
        // The hide box counts whichever way the prompt was left. The stored parameters are read,
        // changed in this one field and written back, so the others keep their values.
        if (prompt->isHideChecked()) {
            appConfig* preferences = PDFClientConfig::instance()->preferences;
            SaveParam param = preferences->saveParam();
            param.convertOcrTip = true;
            preferences->setSaveParam(param);
        }
        // The answer is the position in the list of button texts, so 1 is Enable.
        if (answer == 1)
            openOcrWork(true);
    }
}

// Without stored arguments, or without a PdfConvertConfig in them, the defaults of Settings are
// returned. taskConverting reads this for each row, so a mode changed during a run counts from the
// next row on.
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
    // Narrow ranges are tested first, because the last branch spans 0 to 13 and would take Excel
    // and the pictures too. What is left for it is 0, 1, 4, 5, 11, 12 and 13. PDF/A (14) matches
    // none of them and is handled on its own below.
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
    // The cast gives null for a dialog without OCR choices. openOcrWork gets false because the
    // mode is not to be written again; it only has to see to the language files.
    if (const auto ocr = options.objectCast<OcrSettingDialog>(); ocr && ocr->isOcrEnabled())
        openOcrWork(false);
}

void BatchConvert::OnAddFolder()
{
    const QString dir = selectDirectory(nullptr, QString(), QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return;
    QStringList files;
    // Subfolders are searched too. Links to files are left out, and links to folders are not
    // followed, as that would need FollowSymlinks; a link back to a parent therefore cannot make
    // the walk endless.
    QDirIterator it(dir, {QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir::cleanPath(QFileInfo(it.next()).absoluteFilePath()));
    if (files.isEmpty()) {
        DialogMgr::execMessage(tr("Warning"),
                               tr("There are no PDF files to choose from in the folder, please reselect."), 1,
                               0x200 | 0x100);
        return;
    }
    addFiles(files, outputFormat);
}

void BatchConvert::OnAddOpenFiles()
{
    if (!controller)
        return;
    const QStringList files = controller->openDocumentPaths();
    if (!files.isEmpty())
        addFiles(files, outputFormat);
}

// Sees to the files of the stored OCR languages, in a fixed order: a running download is only
// shown, installed languages need nothing, a prompt that is already there is not doubled, and only
// then is the user asked. `turnOn` stores mode 1 before all that.
void BatchConvert::openOcrWork(bool turnOn)
{
    if (turnOn)
        storeOcrMode(1);
    const QSharedPointer<OcrDownloadProcess> download = OcrDownloadProcess::instance();
    // The download object is shared and this method runs many times; without UniqueConnection a
    // handler would run once for each earlier call. That flag needs member functions, so a lambda
    // would not do here.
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
    // The prompt is tested again because the download handlers can clear it while exec runs its
    // event loop.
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

// The mode is written here even if openOcrWork has already done so, because taskConverting sets it
// to 2 when it meets missing languages while the download is still running.
void BatchConvert::onOcrDownloadFinished()
{
    storeOcrMode(1);
    m_ocrDownloadPrompt.reset();
}

// Choosing entry 1 makes refreshState show the field and its button. A new text then comes back
// through textChanged and stores the same folder again.
void BatchConvert::setCustomOutputDir(const QString& dir)
{
    customOutputDir = dir;
    m_bottom->folderBox->setCurrentIndex(1);
    m_bottom->folderEdit->setText(dir);
}

// Gives the target file, beside the source or in the custom folder. An empty result means that the
// custom folder could not be used; the user has then been told, and taskConverting marks the row
// failed.
QString BatchConvert::outputFileName(const QString& filePath)
{
    QString folder = QFileInfo(filePath).absolutePath();
    if (m_bottom->folderBox->currentIndex() == 1) {
        if (!PrivateFiles::makeFolder(customOutputDir) || customOutputDir.isEmpty()) {
            DialogMgr::showMessage(tr("Error"),
                                   tr("The file output path does not exist or could not be created. Please select again"),
                                   2, DialogMgr::FlagsCloseOk);
            return {};
        }
        folder = customOutputDir;
    }
    return convertOutputFile(folder, filePath, outputFormat);
}

// Used for the picture formats, whose output path is a folder. It goes through outputFileName to
// share the custom folder check, and passes an empty result on.
QString BatchConvert::outputFolderName(const QString& filePath)
{
    const QString file = outputFileName(filePath);
    return file.isEmpty() ? QString() : convertOutputFolder(QFileInfo(file).absolutePath(), filePath);
}

// Starts a run over the list; ignored during a run and while checks are pending, since nextRow
// would pass over a row still in Checking. Rows that ended earlier, well or badly, are converted
// again.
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

// Clearing the flag in the same step makes repeated calls harmless: stepToNext, abandonRun and the
// destructor all come here, and a hold is given back once.
void BatchConvert::releaseOffice()
{
    if (std::exchange(m_officeHeld, false))
        quorvex::releaseOffice();
}

// A null `after` starts at the top, otherwise the search begins one row below it. For a row not in
// the list, indexOf would give -1 and the search would start over at 0; slotRemoveItem prevents
// that by keeping the current row.
ConvertItem* BatchConvert::nextRow(ConvertItem* after) const
{
    const QList<ConvertItem*> rows = items();
    const qsizetype from = after ? rows.indexOf(after) + 1 : 0;
    for (qsizetype i = from; i < rows.size(); ++i)
        if (rows[i]->state() != ConvertItem::NotConvertible && rows[i]->state() != ConvertItem::Checking)
            return rows[i];
    return nullptr;
}

// Starts one row and returns without waiting; the end comes later through onProcessUpdate or the
// OCR slots. A row that cannot start is marked failed, and the run goes on from there.
void BatchConvert::taskConverting(ConvertItem* item)
{
    m_current = item;
    ocrConverting = false;
    const QSharedPointer<AbstractConvert> converter = createConverter(outputFormat);
    int start = -1, end = -1;
    // EPUB and PDF/A take the whole document, so the row's page range is not read for them and
    // both page numbers are passed as -1.
    const bool wholeDocument = outputFormat == 13 || outputFormat == 14;
    if (!converter || (!wholeDocument && !item->pageRange(&start, &end))) {
        item->setState(ConvertItem::Failed);
        item->setStatusTip(tr("The page range is not valid."));
        // Posted, not called: stepToNext may start the next row, so a direct call would nest one
        // level deeper for each bad row in succession, and could end the run before startConvert
        // or slotReStart has returned.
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
    // Without the language files OCR is turned off for this row and in the stored settings, so
    // that the following rows begin with mode 2 as well.
    if (!ocrInstalled && settings.ocr != 2) {
        settings.ocr = 2;
        storeOcrMode(2);
    }
    if (image) {
        auto arguments = QSharedPointer<ImageArguments>::create();
        // The bound keeps a stored value inside the table's nine entries: 4 gives 150 dpi, while
        // 12 is cut to 8 and gives 1200.
        arguments->dpi = kImageDpi[qBound(0, settings.imageQuality, 8)];
        param.arguments = arguments;
    } else {
        auto arguments = QSharedPointer<ConvertArguments>::create();
        if (outputFormat == 14) {
            // targetSetting depends on the format: the PDF/A choice here, the Excel choice in the
            // other branch.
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
    // Must be set before the worker starts, because the report slots drop what arrives for a row
    // that is not converting.
    item->setState(ConvertItem::Converting);
    item->setOutputPath(param.outputPath);
    const QPointer<ConvertItem> row(item);
    // Sets only the status tip; the row's state and the next step come with the end report. The
    // connection is made before the worker starts so that no code is missed, and row is null if
    // the row has been deleted by then.
    connect(converter.data(), &AbstractConvert::errorCode, this, [row](int code) {
        if (code != 6 && code != 8 && code != 18)
            qDebug() << "ConvertConverting Fail code" << code;
        if (row)
            row->setStatusTip(errorText(code));
    }, Qt::QueuedConnection);
    // The task holds a copy of the shared pointer, so the converter lives until doConvert returns,
    // though this method has long ended.
    ConvertBusinessController* c = controller;
    (void)QtConcurrent::run(backgroundPool(), [converter, c] { converter->doConvert(c); });
}

void BatchConvert::onProcessUpdate(const Convert::Status& status)
{
    if (runMode == 2 || !m_current || m_current->state() != ConvertItem::Converting)
        return; // a closed run's late report, or another job's
    // State 1 carries progress as a fraction, so 0.25 shows as 25. State 0 is success and other
    // values are failures; both end the row.
    if (status.state == 1) {
        m_current->setProgress(int(status.progress * 100));
        return;
    }
    m_current->setState(status.state == 0 ? ConvertItem::Success : ConvertItem::Failed);
    stepToNext(m_current->outputPath());
}

// Called once a row has ended. In a run over the list it starts the next convertible row and
// returns; with none left, or after a single restart, it closes the run. A call posted before
// abandonRun finds mode 2 and does nothing.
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
    // Worked out here because m_current is cleared further down.
    const bool failed = m_current && m_current->state() == ConvertItem::Failed;
    // With several rows listed, the last result is shown only if it lies in the folder of the
    // first: outputs in A, B, A show the last file, outputs in A, B show nothing. With one row, or
    // after a restart, it is shown unless the row failed.
    const bool reveal = runMode == 1 ? (items().size() == 1 ? !failed : folder == m_firstOutputFolder) : !failed;
    announceEnd(runMode == 1 ? items() : QList<ConvertItem*>{m_current});
    // The mode changes before refreshState, which enables the controls by it. runFinished is sent
    // last, so a listener finds the dialog idle and can start another run.
    runMode = 2;
    releaseOffice();
    m_current = nullptr;
    refreshState();
    if (reveal && !outputPath.isEmpty())
        ToolUtil::revealInExplorer(outputPath);
    emit runFinished();
}

void BatchConvert::announceEnd(const QList<ConvertItem*>& rows)
{
    // The rows' marks show the end; a screen reader is told it in words.
    QList<ConvertItem*> done, failed;
    for (ConvertItem* row : rows)
        if (row && row->state() == ConvertItem::Success)
            done << row;
        else if (row && row->state() == ConvertItem::Failed)
            failed << row;
    // Rows in other states are in neither list. A single ended row is named, more are counted: 3
    // done and 1 failed give "3 of 4 files converted, 1 failed".
    if (done.isEmpty() && failed.isEmpty())
        return;
    if (done.size() + failed.size() == 1) {
        const QString name = QFileInfo((done.isEmpty() ? failed : done).first()->filePath()).fileName();
        Announcer::announce(done.isEmpty() ? tr("\"%1\" could not be converted").arg(name)
                                           : tr("\"%1\" converted").arg(name),
                            this);
    } else if (failed.isEmpty()) {
        Announcer::announce(tr("%1 files converted").arg(done.size()), this);
    } else {
        Announcer::announce(tr("%1 of %2 files converted, %3 failed")
                                .arg(done.size())
                                .arg(done.size() + failed.size())
                                .arg(failed.size()),
                            this);
    }
}

void BatchConvert::slotReStart(int row)
{
    // One run at a time: a failed row restarts only when the dialog is idle.
    const QList<ConvertItem*> rows = items();
    if (runMode != 2 || row < 0 || row >= rows.size())
        return;
    // Mode 0 makes stepToNext stop after this row and announce it alone, instead of going on down
    // the list.
    runMode = 0;
    taskConverting(rows[row]);
    refreshState();
}

// The row in m_current is refused, as the run finds its next row from that one's place in the
// list.
void BatchConvert::slotRemoveItem(ConvertItem* item)
{
    if (!item || item == m_current)
        return;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->itemWidget(m_list->item(i)) == item) {
            // takeItem hands the entry over to the caller, so it is deleted here. The widget is
            // deleted later, since this call can come from its own deleteItem signal.
            delete m_list->takeItem(i);
            item->deleteLater();
            break;
        }
    }
    // Rows below the gap have moved up and need new numbers: with row 1 of 0, 1, 2 removed, the
    // old 2 becomes 1.
    const QList<ConvertItem*> rows = items();
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setRow(i);
    refreshState();
}

// Reached from the format box and from addFiles. Setting the box sends its signal back into this
// slot, but outputFormat is stored first, so the second pass finds both equal and goes no further.
void BatchConvert::slotSetConvertType(int index)
{
    for (ConvertItem* item : items())
        item->setPageRangeEnabled(index != 13 && index != 14);
    if (index != outputFormat || m_bottom->formatBox->currentIndex() != index) {
        outputFormat = index;
        m_bottom->formatBox->setCurrentIndex(index);
    }
}

// Works out the controls from runMode, the number of rows and the folder choice, and keeps no
// state of its own. It can be called after any change, and a change to runMode or the rows needs
// it to show.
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

// Stops the run without waiting for the work to end. Mode 2 and the cleared m_current come first,
// so reports still queued from the stopped work are dropped instead of marking a row.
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

// Asks before closing during a run; any answer but OK leaves the dialog open and the run going.
// abandonRun has to come before clearList, so that no run is left pointing at a row that is being
// deleted.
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

// The row widgets go with their entries. A check still running for one of them then comes back
// with a null row, and onChecked only counts it down.
void BatchConvert::clearList()
{
    m_list->clear();
    refreshState();
}

// Codes 6, 8 and 18 have a cause that can be told to the user, and taskConverting leaves them out
// of its failure log; the rest share one text.
QString BatchConvert::errorText(int code)
{
    switch (code) {
    case 6: return tr("The file has no pages. Conversion failed.");
    case 8: return tr("The file has no tables. Conversion failed.");
    case 18: return tr("The folder path is read-only. Please correct or try again.");
    default: return tr("Conversion failed");
    }
}
