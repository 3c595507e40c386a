/*
 * Builds the print dialog, keeps its fields consistent with each other and turns them into print
 * requests. Nearly every change leads to OnUpdateCurrentPage(), which reads the form through
 * fillPrintRequest(), sends a preview job to the print thread and remembers it; the image comes
 * back through the document's signal centre to showPreview(). The real print job is read by the
 * same fillPrintRequest(), so both see the same settings. m_selectedPages holds the zero-based
 * pages of the last reading and m_previewIndex the sheet on show. A document must be bound before
 * pages are chosen.
 */
#include "convert/PrinterOption.h"

#include "app/PdfHelpers.h"
#include "app/PrintRequest.h"
#include "app/SignalCenter.h"
#include "convert/BasePageScale.h"
#include "convert/MultiPageScale.h"
#include "convert/PrinterManger.h"
#include "convert/WheelGuard.h"
#include "convert/WindowsPrint.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "widgets/AccessibleNames.h"
#include "widgets/DialogMgr.h"
#include "widgets/OvdComboBoxCheck.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr int kContentRole = Qt::UserRole + 1; // the combo's own check state is Qt::UserRole
// The printer box's entry that writes the job's PDF to a file (there is no print queue).
const QString kPrintToFile = QStringLiteral("orv-print-to-file");

// Papers offered when no printer is installed (the job then can only go to a file).
const QList<QPageSize::PageSizeId> kFallbackPapers = {QPageSize::A3,     QPageSize::A4,     QPageSize::A5,
                                                      QPageSize::B4,     QPageSize::B5,     QPageSize::Letter,
                                                      QPageSize::Legal,  QPageSize::Executive, QPageSize::Tabloid};

// An unknown mode gives an empty name, which OnPrinterChanged() takes as a sign to leave the mode
// out of the box.
QString duplexName(QPrinter::DuplexMode mode)
{
    switch (mode) {
    case QPrinter::DuplexNone:
        return QStringLiteral("Single Page");
    case QPrinter::DuplexAuto:
        return QStringLiteral("Default");
    case QPrinter::DuplexLongSide:
        return QStringLiteral("Both-sided,Flip on long edge");
    case QPrinter::DuplexShortSide:
        return QStringLiteral("Both-sided,Flip on short edge");
    }
    return {};
}

// A4 reads "A4: 210mm x 297mm".
QString paperText(const QPageSize& size)
{
    const QSizeF mm = size.size(QPageSize::Millimeter);
    return QStringLiteral("%1: %2mm x %3mm").arg(size.name(), QString::number(mm.width()), QString::number(mm.height()));
}

QLabel* sectionLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// Tight margins inside the sections, so all four fit the panel's height without scrolling.
template <typename Layout> Layout* sectionLayout(QGroupBox* group)
{
    auto* layout = new Layout(group);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(6);
    return layout;
}

QGroupBox* sectionGroup(const QString& name, QWidget* parent)
{
    auto* group = new QGroupBox(parent);
    group->setObjectName(name);
    return group;
}

} // namespace

PrinterOption::PrinterOption() : m_setupPrinter(new QPrinter(QPrinter::PrinterResolution))
{
    // The order of this constructor matters: the widgets are built first, then named and filled,
    // and connectForm() comes near the end so that filling the boxes starts no previews.
    buildForm();
    setWindowTitle(tr("Print"));
    // The title becomes the document's name; assistive technology hears what the dialog is for.
    setAccessibleName(tr("Print"));
    nameFields();
    // These choices are hidden but not gone: fillPrintRequest() still reads the reverse and image
    // boxes, which stay unticked and so have no effect.
    m_reverseCheck->hide();
    m_suitablePaper->hide();
    m_picCheck->hide();
    m_picCombo->hide();

    m_printers = QPrinterInfo::availablePrinters();
    for (const QPrinterInfo& printer : std::as_const(m_printers))
        m_printerCombo->addItem(printer.printerName());
    // Start on the system's default printer, and load that printer's papers and modes.
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    // Stays 0 when no queue carries the default name. That is the first queue, or the file entry
    // when there are no queues at all.
    int first = 0;
    for (int i = 0; i < m_printers.size(); ++i) {
        if (m_printers.at(i).printerName() == defaultName)
            first = i;
    }
    // The list is the print system's queues and, after them, the PDF file a printer would have
    // received: always there, with queues or without.
    m_printerCombo->addItem(tr("Print to File (PDF)"), kPrintToFile);
    m_printerCombo->setCurrentIndex(first);
    m_printerCombo->setToolTip(m_printers.isEmpty() ? tr("No printer is installed: the job is written to a PDF file. "
                                                         "Add a printer in the system's printer settings.")
                                                    : QString());
    // Called by hand because the printer box is not connected yet, and papers and duplex modes
    // must be loaded for the starting entry.
    OnPrinterChanged(first);

    for (const char* dpi : {"72dpi", "96dpi", "144dpi", "150dpi", "300dpi", "400dpi", "600dpi", "1200dpi"})
        m_picCombo->addItem(QString::fromLatin1(dpi));
    // The data values are QPrinter's own range values and go straight into the request. The order
    // counts too: resetSettings() selects entry 0 and setPageList() entry 2 by position.
    m_rangeCombo->addItem(tr("All Pages"), int(QPrinter::AllPages));
    m_rangeCombo->addItem(tr("Current Page"), int(QPrinter::CurrentPage));
    m_rangeCombo->addItem(tr("Custom"), int(QPrinter::PageRange));
    // The numbers are the filter codes that fillPrintRequest() tests: 0 keeps every page, 1 the
    // odd page numbers, 2 the even ones.
    m_inRangeCombo->addItem(tr("All pages in range"), 0);
    m_inRangeCombo->addItem(tr("Odd pages only"), 1);
    m_inRangeCombo->addItem(tr("Even pages only"), 2);
    m_contentCombo->addCheckItems({tr("Content"), tr("Comment")});
    // The values are bits that are joined into the content flags: both rows ticked give 3, content
    // without comments gives 2.
    m_contentCombo->setItemData(0, 2, kContentRole);
    m_contentCombo->setItemData(1, 1, kContentRole);
    QFont font = m_contentCombo->font();
    font.setKerning(false);
    m_contentCombo->listView()->setFont(font);
    m_contentCombo->style()->polish(m_contentCombo->listView());
    m_pageNumber->setAlignment(Qt::AlignCenter);

    // The button ids are the QPageLayout orientation values, so the checked id can be cast to an
    // orientation and an orientation can find its button.
    m_orientationGroup->addButton(findChild<QAbstractButton*>(QStringLiteral("PortraitRBtn")), QPageLayout::Portrait);
    m_orientationGroup->addButton(findChild<QAbstractButton*>(QStringLiteral("LandscapeRBtn")), QPageLayout::Landscape);
    // The ids 0, 1 and 2 become the request's scaleMode as they are, and updateTip() relies on 2
    // being the custom scale.
    m_scaleGroup->addButton(findChild<QAbstractButton*>(QStringLiteral("fitSizeRBtn")), 0);
    m_scaleGroup->addButton(findChild<QAbstractButton*>(QStringLiteral("actualSizeRBtn")), 1);
    m_scaleGroup->addButton(findChild<QAbstractButton*>(QStringLiteral("customSizeRBtn")), 2);
    // Limits which characters can be typed, not their order: "5-,,2" passes here and is left to
    // the range parser.
    m_rangeEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-,0-9]*")), m_rangeEdit));

    connectForm();
    // Last, because it needs the filled boxes; its changes do reach the connected slots.
    resetSettings();
}

PrinterOption::~PrinterOption() = default;

// ---- form -------------------------------------------------------------------------------------

void PrinterOption::buildForm()
{
    setFixedSize(fittedSize());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(9);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("PrintSetScrArea"));
    scroll->setFixedWidth(306);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // A Tab stop of its own would say nothing; the fields inside bring themselves into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(buildSettings());
    WheelGuard::install(scroll);
    layout->addWidget(scroll);
    layout->addWidget(buildPreview(), 1);
}

// Builds the left column. The object names are more than labels: the constructor, connectForm(),
// resetSettings() and nameFields() look fields up by them, so a renamed button would come back as
// null and be used unchecked.
QWidget* PrinterOption::buildSettings()
{
    auto* settings = new QWidget;
    settings->setObjectName(QStringLiteral("PrintSetWidget"));
    settings->setFixedWidth(288);
    auto* column = new QVBoxLayout(settings);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    column->addWidget(sectionLabel(QStringLiteral("BasicSetLab"), tr("Basic Settings"), settings));
    QGroupBox* basic = sectionGroup(QStringLiteral("BasicSetGroup"), settings);
    auto* basicGrid = sectionLayout<QGridLayout>(basic);
    m_printerCombo = new QComboBox(basic);
    m_printerCombo->setObjectName(QStringLiteral("printerComBox"));
    m_printerCombo->setFixedHeight(28);
    m_printerCombo->setMaximumWidth(252);
    m_printBtn = new QToolButton(basic);
    m_printBtn->setObjectName(QStringLiteral("printBtn"));
    m_printBtn->setFixedSize(28, 28);
    m_printBtn->setText(QStringLiteral("…"));
    m_printBtn->setToolTip(tr("Page Setup"));
    m_duplexCombo = new QComboBox(basic);
    m_duplexCombo->setObjectName(QStringLiteral("printDuplexComBox"));
    m_duplexCombo->setFixedHeight(28);
    m_grayCheck = new QCheckBox(tr("Print as Grayscale"), basic);
    m_grayCheck->setObjectName(QStringLiteral("grayPrintCBtn"));
    basicGrid->addWidget(m_printerCombo, 0, 0);
    basicGrid->addWidget(m_printBtn, 0, 1);
    basicGrid->addWidget(m_duplexCombo, 1, 0, 1, 2);
    basicGrid->addWidget(m_grayCheck, 2, 0, 1, 2);
    column->addWidget(basic);

    column->addWidget(sectionLabel(QStringLiteral("PrintPageLab"), tr("Print Page"), settings));
    QGroupBox* pages = sectionGroup(QStringLiteral("PrintedPageGroup"), settings);
    auto* pagesColumn = sectionLayout<QVBoxLayout>(pages);
    m_rangeCombo = new QComboBox(pages);
    m_rangeCombo->setObjectName(QStringLiteral("pageRangeComBox"));
    m_rangeCombo->setFixedHeight(28);
    pagesColumn->addWidget(m_rangeCombo);
    auto* rangeRow = new QHBoxLayout;
    m_rangeEdit = new QLineEdit(pages);
    m_rangeEdit->setObjectName(QStringLiteral("pageRangLEdit"));
    m_rangeEdit->setFixedSize(128, 28);
    m_pageCountLabel = new QLabel(pages);
    m_pageCountLabel->setObjectName(QStringLiteral("CtPageLab"));
    rangeRow->addWidget(m_rangeEdit);
    rangeRow->addWidget(m_pageCountLabel);
    // The hint beside the box, not under it: one row less keeps the panel unscrolled.
    auto* tipRow = rangeRow;
    auto* tips = new QLabel(QStringLiteral("eg: 1,5-9,12"), pages);
    tips->setObjectName(QStringLiteral("PageTips"));
    auto* help = new QToolButton(pages);
    help->setObjectName(QStringLiteral("toolButton"));
    help->setFixedSize(16, 16);
    help->setText(QStringLiteral("?"));
    help->setToolTip(QStringLiteral("If you want to print pages 3,5 and 8, enter  '3,5,8' in the text box.\n"
                                    "If you want to print pages from 3 to 8, enter  '3-8' in the text box."));
    tipRow->addWidget(tips);
    tipRow->addWidget(help);
    tipRow->addStretch();
    pagesColumn->addLayout(rangeRow);
    m_inRangeCombo = new QComboBox(pages);
    m_inRangeCombo->setObjectName(QStringLiteral("pageInRangeCBox"));
    m_inRangeCombo->setFixedHeight(28);
    pagesColumn->addWidget(m_inRangeCombo);
    m_reverseCheck = new QCheckBox(tr("Reverse Pages"), pages);
    m_reverseCheck->setObjectName(QStringLiteral("printReversCBox"));
    pagesColumn->addWidget(m_reverseCheck);
    column->addWidget(pages);

    column->addWidget(sectionLabel(QStringLiteral("PageSetLab"), tr("Page Settings"), settings));
    QGroupBox* paper = sectionGroup(QStringLiteral("PageSetGroup"), settings);
    auto* paperGrid = sectionLayout<QGridLayout>(paper);
    m_copiesSpin = new QSpinBox(paper);
    m_copiesSpin->setObjectName(QStringLiteral("printCountSpin"));
    m_copiesSpin->setRange(1, 999);
    m_copiesSpin->setFixedHeight(28);
    m_copiesSpin->setPrefix(tr("Copies: "));
    m_paperCombo = new QComboBox(paper);
    m_paperCombo->setObjectName(QStringLiteral("paperSizeComBox"));
    m_paperCombo->setFixedSize(192, 28);
    auto* portrait = new QToolButton(paper);
    portrait->setObjectName(QStringLiteral("PortraitRBtn"));
    portrait->setCheckable(true);
    portrait->setChecked(true);
    portrait->setFixedSize(28, 28);
    portrait->setText(QStringLiteral("▯"));
    portrait->setToolTip(tr("Portrait"));
    auto* landscape = new QToolButton(paper);
    landscape->setObjectName(QStringLiteral("LandscapeRBtn"));
    landscape->setCheckable(true);
    landscape->setFixedSize(28, 28);
    landscape->setText(QStringLiteral("▭"));
    landscape->setToolTip(tr("Landscape"));
    // Left empty here; the constructor adds the two buttons with their ids, and from then on
    // checking one releases the other.
    m_orientationGroup = new QButtonGroup(this);
    m_suitablePaper = new QCheckBox(tr("The page size of the source file"), paper);
    m_suitablePaper->setObjectName(QStringLiteral("SuitablePaper"));
    paperGrid->addWidget(m_copiesSpin, 0, 0, 1, 3);
    paperGrid->addWidget(m_paperCombo, 1, 0);
    paperGrid->addWidget(portrait, 1, 1);
    paperGrid->addWidget(landscape, 1, 2);
    paperGrid->addWidget(m_suitablePaper, 2, 0, 1, 3);
    column->addWidget(paper);

    column->addWidget(sectionLabel(QStringLiteral("PrintModeLab"), tr("Print Mode"), settings));
    QGroupBox* mode = sectionGroup(QStringLiteral("PrintModeGroup"), settings);
    auto* modeGrid = sectionLayout<QGridLayout>(mode);
    auto* fit = new QRadioButton(tr("Fit"), mode);
    fit->setObjectName(QStringLiteral("fitSizeRBtn"));
    fit->setChecked(true);
    auto* actual = new QRadioButton(tr("Actual size"), mode);
    actual->setObjectName(QStringLiteral("actualSizeRBtn"));
    auto* custom = new QRadioButton(tr("Custom"), mode);
    custom->setObjectName(QStringLiteral("customSizeRBtn"));
    m_scaleGroup = new QButtonGroup(this);
    m_customScale = new QDoubleSpinBox(mode);
    m_customScale->setObjectName(QStringLiteral("customSizeSBox"));
    m_customScale->setFixedSize(128, 28);
    // In percent. fillPrintRequest() divides by 100, so the request's scale runs from 0.01 to 10.
    m_customScale->setRange(1, 1000);
    m_customScale->setSingleStep(0.1);
    m_customScale->setValue(100);
    m_customScale->setSuffix(QStringLiteral("%"));
    m_autoRotate = new QCheckBox(tr("Auto-Rotate"), mode);
    m_autoRotate->setObjectName(QStringLiteral("autoRonateCBtn"));
    m_autoCenter = new QCheckBox(tr("Auto-Center"), mode);
    m_autoCenter->setObjectName(QStringLiteral("autoCenterCBtn"));
    modeGrid->addWidget(fit, 0, 0);
    modeGrid->addWidget(actual, 0, 1);
    modeGrid->addWidget(custom, 1, 0);
    modeGrid->addWidget(m_customScale, 1, 1);
    modeGrid->addWidget(m_autoRotate, 2, 0);
    modeGrid->addWidget(m_autoCenter, 2, 1);
    column->addWidget(mode);
    column->addStretch();
    return settings;
}

// Builds the right side: content and layout choices above, the preview sheet in the middle and the
// navigation row below. As in the settings column, the button names are what connectForm() finds
// them by.
QWidget* PrinterOption::buildPreview()
{
    QGroupBox* preview = sectionGroup(QStringLiteral("PreviewGroup"), this);
    auto* column = new QVBoxLayout(preview);
    column->setSpacing(9);
    m_contentCombo = new OvdComboBoxCheck(preview);
    m_contentCombo->setObjectName(QStringLiteral("printContentComBox"));
    m_contentCombo->setFixedHeight(28);
    m_layoutCombo = new QComboBox(preview);
    m_layoutCombo->setObjectName(QStringLiteral("printTypeComBox"));
    m_layoutCombo->setFixedHeight(28);
    // The print type, and in the next role the grid across and down (pages or sheets).
    const auto addLayout = [this](const QString& text, int type, int columns, int rows) {
        // Type 0 is one page per sheet, 1 a poster, 2 several pages per sheet and 3 a booklet. The
        // "2 x 3" entry stores type 2 with QSize(2, 3), and fillLayout() takes both apart again.
        m_layoutCombo->addItem(text, type);
        m_layoutCombo->setItemData(m_layoutCombo->count() - 1, QSize(columns, rows), Qt::UserRole + 1);
    };
    addLayout(tr("One page per sheet"), 0, 1, 1);
    for (const QSize grid : {QSize(1, 2), QSize(2, 2), QSize(2, 3), QSize(3, 3), QSize(4, 4)})
        addLayout(tr("Multiple pages per sheet (%1 x %2)").arg(grid.width()).arg(grid.height()), 2, grid.width(),
                  grid.height());
    // A poster is square, so one number describes it and fillLayout() reads just the width.
    for (const int tiles : {2, 3, 4})
        addLayout(tr("Poster (%1 x %1 sheets)").arg(tiles), 1, tiles, tiles);
    addLayout(tr("Booklet"), 3, 1, 1);
    column->addWidget(m_contentCombo);
    column->addWidget(m_layoutCombo);
    auto* picRow = new QHBoxLayout;
    m_picCheck = new QCheckBox(tr("Print as Image"), preview);
    m_picCheck->setObjectName(QStringLiteral("printPicCheckBox"));
    m_picCombo = new QComboBox(preview);
    m_picCombo->setObjectName(QStringLiteral("printPicComBox"));
    picRow->addWidget(m_picCheck);
    picRow->addWidget(m_picCombo);
    // The spacer beside the hidden image choice takes no room.
    picRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
    column->addLayout(picRow);
    auto* tipFrame = new QFrame(preview);
    tipFrame->setObjectName(QStringLiteral("TipBkFrame"));
    auto* tipRow = new QHBoxLayout(tipFrame);
    tipRow->setContentsMargins(0, 0, 0, 0);
    m_tipLabel = new QLabel(tipFrame);
    m_tipLabel->setObjectName(QStringLiteral("PaperTipLab"));
    tipRow->addWidget(m_tipLabel, 0, Qt::AlignHCenter);
    column->addWidget(tipFrame);
    m_imgFrame = new QFrame(preview);
    m_imgFrame->setObjectName(QStringLiteral("imgFrame"));
    m_imgFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* imgLayout = new QVBoxLayout(m_imgFrame);
    imgLayout->setContentsMargins(0, 0, 0, 0);
    m_imgLabel = new QLabel(m_imgFrame);
    m_imgLabel->setObjectName(QStringLiteral("imgLabel"));
    m_imgLabel->setAlignment(Qt::AlignCenter);
    m_imgLabel->setStyleSheet(QStringLiteral("#imgLabel { background: white; border: 1px solid #D0D0D4; }"));
    // Centred and without stretch, because updatePreviewFrame() gives the label a fixed size in
    // the shape of the paper.
    imgLayout->addWidget(m_imgLabel, 0, Qt::AlignCenter);
    column->addWidget(m_imgFrame, 1);

    QGroupBox* bottom = sectionGroup(QStringLiteral("PreviewBottomGroup"), preview);
    bottom->setFixedHeight(32);
    auto* nav = new QHBoxLayout(bottom);
    nav->setContentsMargins(0, 0, 0, 0);
    const auto navButton = [bottom](const QString& name, const QString& text) {
        auto* button = new QToolButton(bottom);
        button->setObjectName(name);
        button->setText(text);
        button->setMaximumSize(20, 20);
        return button;
    };
    nav->addStretch();
    nav->addWidget(navButton(QStringLiteral("homeBtn"), QStringLiteral("«")));
    nav->addWidget(navButton(QStringLiteral("previousBtn"), QStringLiteral("‹")));
    m_pageNumber = new QLineEdit(bottom);
    m_pageNumber->setObjectName(QStringLiteral("pageNumber"));
    m_pageNumber->setMaximumSize(102, 20);
    nav->addWidget(m_pageNumber);
    nav->addWidget(navButton(QStringLiteral("nextBtn"), QStringLiteral("›")));
    nav->addWidget(navButton(QStringLiteral("endBtn"), QStringLiteral("»")));
    nav->addStretch();
    column->addWidget(bottom);
    return preview;
}

QSize PrinterOption::fittedSize()
{
    // On a small or highly scaled screen the frame around the dialog, its buttons and all, must
    // fit: the settings scroll and the preview shrinks.
    const QWidget* anchor = QApplication::activeWindow();
    // The dialog has no place on a screen yet, so the active window's screen is taken, and the
    // primary one when no window is active.
    const QScreen* screen = anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    QSize size(kFormWidth, kFormHeight);
    if (screen) {
        const QSize room = screen->availableGeometry().size() - QSize(kScreenMargin, kFrameHeight + kScreenMargin);
        // The room is first raised to the minimum and then caps the preferred size. A large screen
        // therefore gives the preferred size, and a very small one the minimum rather than a form
        // too small to use.
        size = size.boundedTo(room.expandedTo(QSize(kMinFormWidth, kMinFormHeight)));
    }
    return size;
}

void PrinterOption::nameFields()
{
    // The keys are object names, so this has to run after buildForm() and follow any renaming
    // there.
    AccessibleNames::nameChildren(
        this, {{"printerComBox", tr("Printer")},
               {"printDuplexComBox", tr("Two-sided printing")},
               {"pageRangeComBox", tr("Pages")},
               {"pageRangLEdit", tr("Page range")},
               {"pageInRangeCBox", tr("Pages in range")},
               {"printCountSpin", tr("Copies")},
               {"paperSizeComBox", tr("Paper size")},
               {"PortraitRBtn", tr("Orientation: Portrait")},
               {"LandscapeRBtn", tr("Orientation: Landscape")},
               {"customSizeSBox", tr("Scale")},
               {"printContentComBox", tr("Print content")},
               {"printTypeComBox", tr("Pages per sheet")},
               {"toolButton", tr("Page range help")},
               {"imgLabel", tr("Preview")},
               {"homeBtn", tr("First page")},
               {"previousBtn", tr("Previous page")},
               {"pageNumber", tr("Preview page")},
               {"nextBtn", tr("Next page")},
               {"endBtn", tr("Last page")}});
    if (auto* help = findChild<QToolButton*>(QStringLiteral("toolButton")))
        help->setAccessibleDescription(help->toolTip());
    // The scale and paper line over the preview labels the preview: a line that labels nothing is
    // read by a screen reader as the dialog's own text when the dialog opens.
    m_tipLabel->setBuddy(m_imgLabel);
}

void PrinterOption::connectForm()
{
    const auto button = [this](const char* name) { return findChild<QAbstractButton*>(QLatin1String(name)); };
    // Slots run in the order they were connected. The printer's papers must be loaded before
    // turnSheetForLayout() reads the paper box to pick an orientation.
    connect(m_printerCombo, &QComboBox::currentIndexChanged, this, &PrinterOption::OnPrinterChanged);
    // A new printer starts portrait; the chosen layout turns the sheet again.
    connect(m_printerCombo, &QComboBox::currentIndexChanged, this, &PrinterOption::turnSheetForLayout);
    // Connected ahead of the OnUpdateCurrentPage() connection to the same signal further down:
    // this slot rewrites the range text, which the other then parses. Swapped, the preview would
    // show the previous range.
    connect(m_rangeCombo, &QComboBox::currentIndexChanged, this, &PrinterOption::OnPageRangeChanged);
    connect(m_picCheck, &QCheckBox::clicked, m_picCombo, &QWidget::setEnabled);
    connect(button("homeBtn"), &QAbstractButton::clicked, this, &PrinterOption::goToFirstPage);
    connect(button("previousBtn"), &QAbstractButton::clicked, this, &PrinterOption::goToPreviousPage);
    connect(button("nextBtn"), &QAbstractButton::clicked, this, &PrinterOption::goToNextPage);
    connect(button("endBtn"), &QAbstractButton::clicked, this, &PrinterOption::goToLastPage);
    connect(m_pageNumber, &QLineEdit::editingFinished, this, &PrinterOption::goToPage);
    // idClicked answers to the user and not to setChecked(). Code that turns the sheet itself can
    // do so without starting a preview, and has to ask for one when it wants it.
    connect(m_orientationGroup, &QButtonGroup::idClicked, this, &PrinterOption::OnUpdateCurrentPage);
    connect(m_grayCheck, &QCheckBox::stateChanged, this, &PrinterOption::OnUpdateCurrentPage);
    connect(m_rangeEdit, &QLineEdit::editingFinished, this, &PrinterOption::OnUpdateCurrentPage);
    connect(m_inRangeCombo, &QComboBox::currentIndexChanged, this, [this] {
        // The filter changes how many sheets there are and what is on them, so the preview starts
        // again at the first.
        m_previewIndex = 0;
        OnUpdateCurrentPage();
    });
    connect(m_paperCombo, &QComboBox::currentIndexChanged, this, &PrinterOption::OnUpdateCurrentPage);
    connect(m_layoutCombo, &QComboBox::currentIndexChanged, this, &PrinterOption::onLayoutChanged);
    // toggled, unlike clicked, also follows changes made by code and the release of this button
    // when another scale is chosen.
    connect(button("customSizeRBtn"), &QAbstractButton::toggled, m_customScale, &QWidget::setEnabled);
    connect(m_scaleGroup, &QButtonGroup::idClicked, this, &PrinterOption::OnUpdateCurrentPage);
    connect(m_customScale, &QDoubleSpinBox::valueChanged, this, &PrinterOption::OnUpdateCurrentPage);
    connect(m_autoRotate, &QCheckBox::stateChanged, this, &PrinterOption::OnUpdateCurrentPage);
    connect(m_autoCenter, &QCheckBox::clicked, this, &PrinterOption::OnUpdateCurrentPage);
    connect(m_rangeCombo, &QComboBox::currentIndexChanged, this, &PrinterOption::OnUpdateCurrentPage);
    connect(m_contentCombo->model(), &QAbstractItemModel::dataChanged, this, &PrinterOption::onContentChanged);
    connect(m_copiesSpin, &QSpinBox::valueChanged, this, [this](int value) {
        if (value < 1)
            m_copiesSpin->setValue(1);
    });
    connect(m_printBtn, &QToolButton::clicked, this, &PrinterOption::openPageSetup);
}

// ---- settings ---------------------------------------------------------------------------------

void PrinterOption::resetSettings()
{
    // Puts the form back to all pages, one copy, fit to paper and one page per sheet. A box that
    // already stands at its entry sends no signal, so callers cannot count on this to refresh
    // dependent fields.
    m_rangeCombo->setCurrentIndex(0);
    m_rangeEdit->setEnabled(false);
    findChild<QAbstractButton*>(QStringLiteral("fitSizeRBtn"))->setChecked(true);
    m_copiesSpin->setValue(1);
    m_layoutCombo->setCurrentIndex(0);
    m_customScale->setEnabled(findChild<QAbstractButton*>(QStringLiteral("customSizeRBtn"))->isChecked());
    m_picCheck->setChecked(false);
    m_picCombo->setEnabled(m_picCheck->isChecked());
    // Keeps the model quiet while the rows are ticked; otherwise each one would reach
    // onContentChanged() and start a preview.
    const QSignalBlocker blocker(m_contentCombo->model());
    for (int row = 0; row < m_contentCombo->count(); ++row) {
        if (!m_contentCombo->isItemChecked(row))
            m_contentCombo->setItemChecked(row);
    }
}

// Loads what the chosen printer can do. The file entry comes after the queues, so its index is one
// past the end of m_printers and value() gives a null printer: grayscale is then allowed, duplex
// is off and the fallback papers are offered.
void PrinterOption::OnPrinterChanged(int index)
{
    findChild<QAbstractButton*>(QStringLiteral("PortraitRBtn"))->setChecked(true);
    const QPrinterInfo printer = m_printers.value(index);
    // Cleared first, so that a tick made for the last printer does not stay behind in a box that
    // is then disabled.
    m_grayCheck->setChecked(false);
    m_grayCheck->setEnabled(printer.isNull() || printer.supportedColorModes().contains(QPrinter::GrayScale));
    m_duplexCombo->clear();
    const QList<QPrinter::DuplexMode> modes =
        printer.isNull() ? QList<QPrinter::DuplexMode>{QPrinter::DuplexNone} : printer.supportedDuplexModes();
    for (QPrinter::DuplexMode mode : modes) {
        if (const QString name = duplexName(mode); !name.isEmpty())
            m_duplexCombo->addItem(name, int(mode));
    }
    fillPaperSizes(printer);
}

void PrinterOption::fillPaperSizes(const QPrinterInfo& printer)
{
    m_paperCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Emptying and refilling the box changes its index several times; without the blocker each
    // change would read a half-filled form and queue a preview.
    const QSignalBlocker blocker(m_paperCombo);
    m_paperCombo->clear();
    QList<QPageSize> sizes = printer.isNull() ? QList<QPageSize>() : printer.supportedPageSizes();
    // Covers both the file entry and a printer that reports no papers. The box is never left
    // empty, as fillPrintRequest() builds the page size from its current entry.
    if (sizes.isEmpty()) {
        for (QPageSize::PageSizeId id : kFallbackPapers)
            sizes.append(QPageSize(id));
    }
    int current = 0;
    for (const QPageSize& size : std::as_const(sizes)) {
        const QString text = paperText(size);
        m_paperCombo->addItem(text, int(size.id()));
        m_paperCombo->setItemData(m_paperCombo->count() - 1, text, Qt::ToolTipRole);
        // Prefers plain A4. The name is compared too, so a variant that shares the id but has
        // another name is passed over. Without a match the first paper stays selected.
        if (size.id() == QPageSize::A4 && size.name() == QLatin1String("A4") && current == 0)
            current = m_paperCombo->count() - 1;
    }
    m_paperCombo->setCurrentIndex(current);
}

// Writes the range text that belongs to the chosen entry. The text box is the one source
// fillPrintRequest() reads pages from, even when it is disabled, so each entry has to be spelled
// out in it.
void PrinterOption::OnPageRangeChanged()
{
    m_previewIndex = 0;
    m_rangeEdit->setEnabled(true);
    m_inRangeCombo->setEnabled(true);
    const QString all = QStringLiteral("1-%1").arg(m_pageCount);
    switch (m_rangeCombo->currentData().toInt()) {
    case QPrinter::PageRange:
        m_rangeEdit->setText(all);
        break;
    case QPrinter::CurrentPage: {
        // A page given by selectCurrentPage() wins. At -1 none was given and the view is asked;
        // with no view either, the first page is used. Pages count from zero here and from one in
        // the box, so page 4 is written as "5".
        int current = m_currentPage >= 0 && m_currentPage < m_pageCount ? m_currentPage : 0;
        if (m_document && m_currentPage < 0) {
            if (const auto view = DocumentView::of(m_document))
                current = view->currentPage();
        }
        m_rangeEdit->setEnabled(false);
        m_rangeEdit->setText(QString::number(current + 1));
        // Odd or even has no meaning for a single page. fillPrintRequest() sets this state again
        // from the number of distinct pages it finds.
        m_inRangeCombo->setEnabled(false);
        break;
    }
    default:
        m_rangeEdit->setEnabled(false);
        m_rangeEdit->setText(all);
        break;
    }
}

// Ties the dialog to a document and resets the form for it. Call it before selectCurrentPage() or
// setPageList(): they need the page count, and the reset would wipe their choice.
void PrinterOption::bindDocument(const QPointer<DocBusinessController>& document)
{
    // Without this, previews made for the document bound before would still arrive here.
    if (m_document)
        disconnect(m_document->signalCenter().data(), &SignalCenter::updatePrintPage, this, nullptr);
    m_document = document;
    if (!document)
        return;
    const DocumentInfo info = document->documentInfo();
    setWindowTitle(QFileInfo(info.path()).fileName());
    connect(document->signalCenter().data(), &SignalCenter::updatePrintPage, this, &PrinterOption::showPreview);
    m_pageCount = info.pageCount();
    const QString all = QStringLiteral("1-%1").arg(m_pageCount);
    m_rangeEdit->setPlaceholderText(all);
    // Written directly because resetSettings() leads to OnPageRangeChanged() only if the range box
    // stood at another entry; otherwise the text would keep the old page count.
    m_rangeEdit->setText(all);
    m_pageCountLabel->setText(QString::number(m_pageCount));
    resetSettings();
}

void PrinterOption::selectCurrentPage(int page)
{
    // A page past the end becomes -1, which makes OnPageRangeChanged() ask the view instead.
    m_currentPage = page < m_pageCount ? page : -1;
    const int index = m_rangeCombo->findData(int(QPrinter::CurrentPage));
    if (index < 0)
        return;
    // Selecting the entry that is already current sends no signal, so the two slots are called by
    // hand in the order the signal would call them.
    if (m_rangeCombo->currentIndex() == index) {
        OnPageRangeChanged();
        OnUpdateCurrentPage();
    } else {
        m_rangeCombo->setCurrentIndex(index);
    }
}

// Writes zero-based pages as a range text in ascending order. Pages 4, 0, 1, 2 and 1 become the
// numbers 1, 2, 2, 3, 5 and then "1-3,5".
void PrinterOption::setPageList(const QList<int>& pages)
{
    // Comes first, because changing the entry fills the box with the whole range, which the text
    // built below must replace.
    m_rangeCombo->setCurrentIndex(2);
    QList<int> numbers;
    for (int page : pages)
        numbers.append(page + 1);
    std::sort(numbers.begin(), numbers.end());
    QStringList runs;
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype end = i;
        // "Not more than one higher" also accepts an equal number, so a duplicate is absorbed into
        // its run. A run of one number, repeated or not, is written without a dash.
        while (end + 1 < numbers.size() && numbers.at(end + 1) <= numbers.at(end) + 1)
            ++end;
        runs.append(numbers.at(end) == numbers.at(i) ? QString::number(numbers.at(i))
                                                     : QStringLiteral("%1-%2").arg(numbers.at(i)).arg(numbers.at(end)));
        i = end + 1;
    }
    m_rangeEdit->setText(runs.join(QLatin1Char(',')));
    // Setting the text from code does not send editingFinished, so the preview has to be asked
    // for.
    OnUpdateCurrentPage();
}

QString PrinterOption::documentPath() const
{
    // The document bound to the print thread comes first, then the dialog's own; with both gone
    // the path is empty.
    QPointer<DocBusinessController> document = m_manager ? m_manager->document() : m_document;
    if (!document)
        document = m_document;
    return document ? document->documentInfo().path() : QString();
}

// Reads the whole form into `job` for previews and real prints alike. False means there is nothing
// to print, and the request is then only partly filled and must not be queued. It also updates the
// dialog itself: the selected pages, the page number, the state of the odd/even box, the preview's
// shape and the tip.
bool PrinterOption::fillPrintRequest(const QSharedPointer<PrintRequest>& job)
{
    if (!job->printer)
        job->printer = QSharedPointer<QPrinter>::create(QPrinter::PrinterResolution);
    QPrinter& printer = *job->printer;
    // 1-6: printer, document name, colour, orientation, content, resolution, type, duplex, range.
    printer.setPrinterName(printsToFile() ? QString() : m_printerCombo->currentText());
    printer.setDocName(documentPath());
    printer.setColorMode(m_grayCheck->isChecked() ? QPrinter::GrayScale : QPrinter::Color);
    job->contentFlags = 0;
    // checkedId() is -1 when no button is checked; max() turns that into 0, which is portrait.
    const auto orientation = QPageLayout::Orientation(std::max(0, m_orientationGroup->checkedId()));
    printer.setPageOrientation(orientation);
    for (int row = 0; row < m_contentCombo->count(); ++row) {
        if (m_contentCombo->isItemChecked(row))
            job->contentFlags |= m_contentCombo->itemData(row, kContentRole).toInt();
    }
    job->asImage = m_picCheck->isChecked();
    // The part before "dpi" is the number: "300dpi" gives 300.
    if (job->asImage)
        printer.setResolution(m_picCombo->currentText().section(QStringLiteral("dpi"), 0, 0).toInt());
    fillLayout(*job);
    printer.setDuplex(QPrinter::DuplexMode(m_duplexCombo->currentData().toInt()));
    printer.setPrintRange(QPrinter::PrintRange(m_rangeCombo->currentData().toInt()));

    // 7-10: the pages, in the order typed, through the odd/even filter.
    m_selectedPages.clear();
    // Tells the two reasons for a false result apart: it stays false when the range text gives no
    // page and becomes true when the filter removed them all.
    m_filterEmptied = false;
    QString text = m_rangeEdit->text();
    const QList<int> pages = parsePageRanges(text, m_pageCount, true);
    if (pages.isEmpty())
        return false;
    // Counts distinct pages, so "3,3" is one page and switches the odd/even choice off.
    m_inRangeCombo->setEnabled(QSet<int>(pages.cbegin(), pages.cend()).size() > 1);
    m_rangeEdit->setText(text);
    // A disabled box may still show an earlier choice; it counts as no filter.
    const int filter = m_inRangeCombo->isEnabled() ? m_inRangeCombo->currentData().toInt() : 0;
    for (int page : pages) {
        // Pages are zero-based, so odd page numbers have even indexes. From "1-5", indexes 0 to 4,
        // filter 1 keeps 0, 2 and 4 (pages 1, 3, 5) and filter 2 keeps 1 and 3 (pages 2, 4).
        if (filter == 0 || (filter == 1 && page % 2 == 0) || (filter == 2 && page % 2 == 1))
            m_selectedPages.append(page);
    }
    // An odd/even filter may leave nothing: no job, and the preview says so.
    if (m_selectedPages.isEmpty()) {
        m_filterEmptied = true;
        m_pageNumber->setText(QStringLiteral("0/0"));
        return false;
    }
    // 11-14: position, copies (repeated, collated), scaling, paper.
    m_pageNumber->setText(QStringLiteral("%1/%2").arg(m_previewIndex + 1).arg(previewSheets()));
    // The copies are already in the page list, so the printer must make one; a count of its own
    // would multiply them. Two copies of pages 0 and 1 give 0, 1, 0, 1, which is collated.
    printer.setCopyCount(1);
    job->pages.clear();
    for (int copy = 0; copy < m_copiesSpin->value(); ++copy)
        job->pages.append(m_selectedPages);
    if (m_reverseCheck->isChecked())
        std::sort(job->pages.begin(), job->pages.end(), std::greater<int>());
    job->scaleMode = m_scaleGroup->checkedId();
    // 150% becomes 1.5.
    job->customScale = float(m_customScale->value() / 100.0);
    job->autoRotate = m_autoRotate->isChecked();
    job->autoCenter = m_autoCenter->isChecked();
    const QPageSize pageSize(QPageSize::PageSizeId(m_paperCombo->currentData().toInt()));
    printer.setPageSize(pageSize);
    printer.setPageOrientation(orientation);

    // 15-16: the preview's frame and the tip above it.
    updatePreviewFrame(pageSize, orientation == QPageLayout::Landscape);
    updateTip(pageSize);
    return true;
}

void PrinterOption::updatePreviewFrame(const QPageSize& pageSize, bool landscape)
{
    QSizeF paper = pageSize.size(QPageSize::Point);
    // The paper size is stored upright; swapping its sides gives the turned sheet.
    if (landscape)
        paper.transpose();
    const QSize frame = m_imgFrame->size();
    QSize label;
    // Fits the sheet into the frame without changing its shape. Paper relatively wider than the
    // frame takes the full width, other paper the full height. A4 upright, 595 x 842 points, in a
    // frame of 400 x 400 has a ratio of about 0.71 against 1, so the label is 282 x 400.
    if (paper.width() / paper.height() > double(frame.width()) / frame.height())
        label = QSize(frame.width(), int(paper.height() * frame.width() / paper.width()));
    else
        label = QSize(int(paper.width() * frame.height() / paper.height()), frame.height());
    m_imgLabel->setFixedSize(label);
}

void PrinterOption::updateTip(const QPageSize& pageSize)
{
    // Just the custom mode has a percentage of its own; the others show 100%, whatever size the
    // page comes out at.
    const QString scale = m_scaleGroup->checkedId() == 2 ? QStringLiteral("Scale:") + m_customScale->text()
                                                         : QStringLiteral("Scale:100%");
    const QSizeF mm = pageSize.size(QPageSize::Millimeter);
    const QString paper =
        QStringLiteral("Page: %1*%2cm").arg(QString::number(mm.width() / 10), QString::number(mm.height() / 10));
    m_tipLabel->setText(QStringLiteral("<p align=\"center\">%1 <font color = #E7E7E9> | </font> %2</p>").arg(scale, paper));
    // Measured on the plain text, because the label holds markup whose tags would be counted as
    // width. The 24 pixels are spare room.
    m_tipLabel->setFixedWidth(m_tipLabel->fontMetrics().horizontalAdvance(scale + QStringLiteral(" | ") + paper) + 24);
}

bool PrinterOption::printsToFile() const
{
    // Compares the entry's data, not its text, which is translated. Printer entries carry no data
    // and so never match.
    return m_printerCombo->currentData().toString() == kPrintToFile;
}

// Copies the layout box into the request. The stored grid means pages on a sheet for type 2 and
// sheets for a page for type 1; other types leave these fields at the request's own defaults.
void PrinterOption::fillLayout(PrintRequest& job) const
{
    job.printType = m_layoutCombo->currentData().toInt();
    const QSize grid = m_layoutCombo->currentData(Qt::UserRole + 1).toSize();
    if (job.printType == 2) {
        job.sheetColumns = grid.width();
        job.sheetRows = grid.height();
    } else if (job.printType == 1) {
        job.posterTiles = grid.width();
    }
}

int PrinterOption::previewSheets() const
{
    // A throwaway request carries the layout to the shared sheet count. It counts one copy of the
    // last selection and gives at least 1, so the page number never reads "of 0" for a filled
    // form.
    PrintRequest layout;
    fillLayout(layout);
    return std::max(1, BasePageScale::sheetCount(layout, m_selectedPages.size()));
}

void PrinterOption::onLayoutChanged()
{
    m_previewIndex = 0;
    // Before the refresh, so that the preview is already made with the turned sheet.
    turnSheetForLayout();
    OnUpdateCurrentPage();
}

// Picks the orientation that suits the layout and checks its button. One page per sheet and
// posters leave the user's orientation alone. setChecked() starts no preview here, so the caller
// decides about that.
void PrinterOption::turnSheetForLayout()
{
    PrintRequest layout;
    fillLayout(layout);
    // The sheet turns the way the pages come out largest: two portrait pages side by side on a
    // landscape sheet. A booklet is folded from landscape sheets.
    std::optional<QPageLayout::Orientation> orientation;
    if (layout.printType == 3) {
        orientation = QPageLayout::Landscape;
    } else if (layout.printType == 2) {
        const QSizeF paper =
            QPageSize(QPageSize::PageSizeId(m_paperCombo->currentData().toInt())).size(QPageSize::Point);
        // The first selected page stands for the whole job, so a document of mixed page sizes is
        // turned by that page alone.
        orientation = MultiPageScale::bestOrientation(firstPagePoints(), paper, layout.sheetColumns, layout.sheetRows);
    }
    if (orientation) {
        if (QAbstractButton* button = m_orientationGroup->button(*orientation))
            button->setChecked(true);
    }
}

QSizeF PrinterOption::firstPagePoints() const
{
    // The selection dates from the last reading of the form; before there is one, the document's
    // first page is used.
    const int index = m_selectedPages.isEmpty() ? 0 : m_selectedPages.first();
    if (m_document) {
        if (PDFPage* page = m_document->page(index)) {
            if (IPage* engine = page->enginePage())
                return QSizeF(engine->width(), engine->height());
        }
    }
    // An invalid size, with sides of -1, when there is no document, page or engine page.
    return {};
}

// ---- preview ----------------------------------------------------------------------------------

void PrinterOption::OnUpdateCurrentPage()
{
    // A new request each time, because the previous one may still be queued or running on the
    // print thread.
    auto job = QSharedPointer<PrintRequest>(new PrintRequest);
    const bool filled = fillPrintRequest(job);
    // Tells listeners whether the form can be printed, on failure as well as on success.
    emit SigButtonEnable(0, filled);
    if (!filled) {
        // When the filter removed every page the preview says so. When the range text gave no page
        // the last preview stays on show.
        if (m_filterEmptied)
            showEmptyPreview();
        return;
    }
    // The preview walks the sheets as they will print (one copy of them).
    const int sheets = previewSheets();
    // Narrowing the range may leave the index past the end: index 9 with 3 sheets becomes 2.
    m_previewIndex = std::max(0, std::min(m_previewIndex, sheets - 1));
    m_pageNumber->setText(QStringLiteral("%1/%2").arg(m_previewIndex + 1).arg(sheets));
    job->preview = true;
    // Replaces the list that holds every copy, so that the sheets match the count above.
    job->pages = m_selectedPages;
    job->previewSheet = m_previewIndex;
    // With one page per sheet the sheet's index is also the page's index in the selection. In the
    // other layouts it is not, so the first page is given and previewSheet says which sheet is
    // meant.
    job->currentPage = m_selectedPages.at(job->printType == 0 ? m_previewIndex : 0);
    job->document = m_document;
    // Remembered before the job is queued, so its image can be recognised however soon it arrives.
    m_lastPreview = job;
    if (m_manager && m_document)
        m_manager->print(job);
}

// Accepts the image of the latest request and drops others. Images arrive later than they were
// asked for, so without the tag an older one could replace the current preview, and one made for
// another dialog on the same document could show up here.
void PrinterOption::showPreview(QSharedPointer<QImage> image)
{
    if (!image || !m_lastPreview ||
        image->text(QString::fromLatin1(WindowsPrint::PreviewJobKey)) != WindowsPrint::previewJobTag(m_lastPreview.data()))
        return;
    m_imgLabel->clear();
    const QPixmap pixmap = QPixmap::fromImage(*image);
    m_imgLabel->setPixmap(pixmap.scaled(m_imgLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ++m_previewsShown;
    emit previewShown();
}

void PrinterOption::showEmptyPreview()
{
    // Forgetting the request makes showPreview() drop an image still on its way, which would
    // otherwise cover this message.
    m_lastPreview.reset();
    m_imgLabel->clear();
    m_imgLabel->setText(tr("No page to print"));
}

// Speaks up when the odd/even filter removed every page; a range text that gave no pages gets no
// message.
void PrinterOption::reportEmptySelection()
{
    if (m_filterEmptied)
        DialogMgr::showMessage(tr("Print"), tr("The chosen pages leave no page to print."), DialogMgr::IconWarning,
                               DialogMgr::BtnClose | DialogMgr::BtnOk);
}

void PrinterOption::onContentChanged()
{
    // The document's content is always printed; comments may be left out.
    if (m_contentCombo->isItemChecked(0))
        OnUpdateCurrentPage();
    else
        m_contentCombo->setItemChecked(0);
}

// Runs the system's page setup on a printer object kept for that purpose, loaded from the form
// beforehand. The results go back into the form's fields, since fillPrintRequest() reads those and
// not this printer.
void PrinterOption::openPageSetup()
{
    m_setupPrinter->setPrinterName(m_printerCombo->currentText());
    const QPageSize current(QPageSize::PageSizeId(m_paperCombo->currentData().toInt()));
    m_setupPrinter->setPageSize(current);
    m_setupPrinter->setPageOrientation(QPageLayout::Orientation(std::max(0, m_orientationGroup->checkedId())));
    QPageSetupDialog dialog(m_setupPrinter.data(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Keep what was chosen: the paper and the orientation go back into the form.
    const QPageLayout layout = m_setupPrinter->pageLayout();
    // A paper chosen there that this box does not list gives -1, and the form keeps its own.
    const int paper = m_paperCombo->findData(int(layout.pageSize().id()));
    if (paper >= 0)
        m_paperCombo->setCurrentIndex(paper);
    if (QAbstractButton* button = m_orientationGroup->button(layout.orientation()))
        button->setChecked(true);
    // Checking the orientation button from code starts no preview, so one is asked for here, also
    // when nothing but the orientation changed.
    OnUpdateCurrentPage();
}

// ---- navigation -------------------------------------------------------------------------------

void PrinterOption::goToFirstPage()
{
    m_previewIndex = 0;
    OnUpdateCurrentPage();
}

void PrinterOption::goToPreviousPage()
{
    // Stops at the first sheet instead of wrapping round. OnUpdateCurrentPage() limits the index
    // again after reading the form, since the range may have been edited since the last count.
    m_previewIndex = std::clamp(m_previewIndex - 1, 0, std::max(0, previewSheets() - 1));
    OnUpdateCurrentPage();
}

void PrinterOption::goToNextPage()
{
    m_previewIndex = std::clamp(m_previewIndex + 1, 0, std::max(0, previewSheets() - 1));
    OnUpdateCurrentPage();
}

void PrinterOption::goToLastPage()
{
    // Indexes count from zero: with 12 sheets the last is 11.
    m_previewIndex = std::max(0, previewSheets() - 1);
    OnUpdateCurrentPage();
}

void PrinterOption::goToPage()
{
    const int number = m_pageNumber->text().toInt();
    const int count = previewSheets();
    // Entering 5 shows index 4, and 0 shows the first sheet. A number above the count leaves the
    // index where it was, and the refresh then writes the position back into the box.
    if (number >= 0 && number <= count)
        m_previewIndex = std::clamp(number - 1, 0, std::max(0, count - 1));
    OnUpdateCurrentPage();
}

void PrinterOption::showEvent(QShowEvent* event)
{
    // Asks for the first preview when the dialog appears, by which time the document is bound and
    // its pages are chosen. Showing it again refreshes the preview too.
    OnUpdateCurrentPage();
    AbsDialogWidget::showEvent(event);
}
