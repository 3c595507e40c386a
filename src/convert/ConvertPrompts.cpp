/*
 * Builds the contents of three small dialogs: a list of files that cannot be processed, an offer
 * to turn on OCR, and a choice of PDF/A level. The constructors create the controls, and extra
 * bottom-row widgets are made without a parent and handed out through bottomWidget(), so each
 * destructor has to deal with one that nobody adopted. Only the PDF/A dialog touches the settings
 * store: it reads a level when built or restored, maps it to a row that can be produced, and
 * writes the current row back in saveSetting.
 */
#include "convert/ConvertPrompts.h"

#include "app/ConvertConfig.h"
#include "app/GuiUtil.h"
#include "app/PDFClientConfig.h"
#include "app/PdfConvertConfig.h"
#include "app/UiFonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// Row 3 of the level list, "PDF/A-2b". It is used when the store yields no record and when a
// stored level is off the list.
constexpr int kDefaultPdfALevel = 3;
const char* const kWarnIcon = ":/img/common/tip-warn.svg";

QLabel* warnIcon(const QString& name, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setObjectName(name);
    icon->setFixedSize(48, 48);
    icon->setPixmap(GuiUtil::icon(QString::fromLatin1(kWarnIcon)).pixmap(48, 48));
    return icon;
}

QLabel* boldLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

int storedPdfALevel(bool custom)
{
    // Passing true asks for the custom options and false for the built-in ones. The level is
    // copied out as an int while the local data is still in scope, so no pointer into the record
    // leaves this function.
    const TovraData data = PDFClientConfig::instance()->conversion->convertArguments(custom);
    const PdfConvertConfig* config = data ? data->getArguments<PdfConvertConfig>() : nullptr;
    return config ? config->pdfAFormat : kDefaultPdfALevel;
}

} // namespace

// ---- FormatIncorrectDialog ----

FormatIncorrectDialog::FormatIncorrectDialog(const QStringList& paths, QWidget* parent) : AbsDialogWidget(parent)
{
    setObjectName(QStringLiteral("FormatIncorrectDialog"));
    setWindowTitle(tr("File Error"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setSpacing(20);
    layout->setContentsMargins(24, 24, 24, 20);

    auto* head = new QHBoxLayout;
    head->setObjectName(QStringLiteral("horizontalLayout"));
    head->addWidget(warnIcon(QStringLiteral("label"), this));
    QLabel* title = boldLabel(tr("The following files cannot be operated."), QStringLiteral("label_2"), this);
    head->addWidget(title);
    head->addStretch(1);
    layout->addLayout(head);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("FormatIncorrect"));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    auto* inner = new QVBoxLayout(frame);
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setSpacing(6);
    inner->setContentsMargins(12, 12, 12, 6);
    QLabel* heading =
        boldLabel(tr("File(s) is corrupted or the format is incorrect:"), QStringLiteral("convertFormat"), frame);
    inner->addWidget(heading);
    m_list = new QListWidget(frame);
    m_list->setObjectName(QStringLiteral("FormatIncorrectListWidget"));
    m_list->setSpacing(4);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    // A file named twice is listed once, where it first came.
    QStringList unique = paths;
    unique.removeDuplicates();
    for (const QString& path : unique) {
        // Giving the list as parent appends the item and makes the list its owner, so nothing here
        // has to delete it. The tooltip gives the full path when the row is too narrow to show it.
        auto* item = new QListWidgetItem(path, m_list);
        item->setToolTip(path);
    }
    inner->addWidget(m_list, 1);
    layout->addWidget(frame, 1);

    // Wider than 400 when the face at hand draws the headings wider than the one it was made for.
    const QFontMetrics metrics(title->font());
    // Each sum follows one row from edge to edge: margins, icon, spacing and text. With a spacing
    // of 6 and a title 300 px wide this gives 24 + 48 + 6 + 300 + 24 = 402, and the 8 px of slack
    // make the dialog 410 wide. Changing a margin or the icon size above means changing these
    // numbers too.
    const int titleRow = 24 + 48 + head->spacing() + metrics.horizontalAdvance(title->text()) + 24;
    const int headingRow = 24 + 12 + metrics.horizontalAdvance(heading->text()) + 12 + 24;
    resize(qMax(400, qMax(titleRow, headingRow) + 8), 300);
}

void FormatIncorrectDialog::OnButtonClicked(int) {}

// ---- OpenOcr ----

OpenOcr::OpenOcr(QWidget* parent) : AbsDialogWidget(parent)
{
    setObjectName(QStringLiteral("OpenOcr"));
    setWindowTitle(tr("Orvendel PDF"));
    // Fixed: the wrapped labels would otherwise ask the frame for a much taller content.
    setFixedSize(500, 129);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setHorizontalSpacing(12);
    // Read before being replaced, so the bottom margin stays the one the style provides.
    const QMargins margins = grid->contentsMargins();
    grid->setContentsMargins(24, 24, 24, margins.bottom());
    grid->addWidget(warnIcon(QStringLiteral("pixmapLabel"), this), 0, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setObjectName(QStringLiteral("verticalLayout"));
    texts->setSpacing(4);
    QLabel* question = boldLabel(tr("The PDF file contains images. Would you like to enable OCR for conversion?"),
                                 QStringLiteral("label"), this);
    question->setWordWrap(true);
    // The heights add up to the fixed dialog height: 24 on top, two labels of 44 and 4 between
    // them make 116, which leaves 13 of the 129 px for the bottom margin.
    question->setFixedHeight(44);
    auto* detail = new QLabel(tr("OCR technology can convert text in images into editable or searchable text."), this);
    detail->setObjectName(QStringLiteral("label_2"));
    detail->setWordWrap(true);
    detail->setFixedHeight(44);
    texts->addWidget(question);
    texts->addWidget(detail);
    grid->addLayout(texts, 0, 1);

    // No parent: the frame puts it into its button row.
    m_hide = new QCheckBox(tr("Hide this message"));
    m_hide->setObjectName(QStringLiteral("hideMessage"));
    m_hide->setChecked(false);
    m_hide->adjustSize(); // the frame's bottom bar takes its height from it
}

OpenOcr::~OpenOcr()
{
    // The QPointer turns null when the box is deleted elsewhere, for example by a parent that
    // adopted it, so it is not deleted twice. A box that is still alive is released through the
    // event loop.
    if (m_hide)
        m_hide->deleteLater();
}

QWidget* OpenOcr::bottomWidget()
{
    return m_hide;
}

bool OpenOcr::isHideChecked() const
{
    // Also answers false once the box has been destroyed.
    return m_hide && m_hide->isChecked();
}

QCheckBox* OpenOcr::hideBox() const
{
    return m_hide;
}

// ---- PDFASetting ----

PDFASetting::PDFASetting(QWidget* parent) : AbsDialogWidget(parent)
{
    setObjectName(QStringLiteral("PDFASetting"));
    setWindowTitle(tr("Convert to PDF/A"));
    // Margins of 24 above and below, the 12 px spacing and the 32 px combo box leave 22 px for the
    // title.
    setFixedSize(480, 114);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* title = new QLabel(tr("PDF/A Standard"), this);
    QFont font(UiFonts::yaHei());
    font.setPixelSize(13);
    font.setWeight(QFont::Bold);
    title->setFont(font);
    layout->addWidget(title);

    m_levels = new QComboBox(this);
    m_levels->setFixedSize(432, 32);
    m_levels->addItems({QStringLiteral("PDF/A-1a"), QStringLiteral("PDF/A-1b"), QStringLiteral("PDF/A-2a"),
                        QStringLiteral("PDF/A-2b"), QStringLiteral("PDF/A-2u"), QStringLiteral("PDF/A-3a"),
                        QStringLiteral("PDF/A-3b"), QStringLiteral("PDF/A-3u"), QStringLiteral("PDF/A-a4"),
                        QStringLiteral("PDF/A-4e"), QStringLiteral("PDF/A-4f")});
    // The converter makes only the "b" levels; the others stay listed so indexes keep their meaning.
    if (auto* model = qobject_cast<QStandardItemModel*>(m_levels->model())) {
        const QString tip = tr("Not available: only PDF/A-1b, PDF/A-2b and PDF/A-3b files can be made.");
        // Rows 1, 3 and 6 stay selectable. Disabling a row only stops the user from picking it;
        // setCurrentIndex would still select it, which is why stored values go through shownLevel
        // first.
        for (int level = 0; level < m_levels->count(); ++level) {
            if (isProducedLevel(level))
                continue;
            model->item(level)->setEnabled(false);
            m_levels->setItemData(level, tip, Qt::ToolTipRole);
        }
    }
    layout->addWidget(m_levels);
    m_levels->setCurrentIndex(kDefaultPdfALevel);

    m_restore = new QPushButton(tr("Restore"));
    m_restore->setObjectName(QStringLiteral("RestoreDefault"));
    m_restore->setFixedSize(104, 32);
    connect(m_restore, &QPushButton::clicked, this, &PDFASetting::restoreDefault);

    // Comes after the list is filled, since an index set on an empty combo box would select
    // nothing.
    m_levels->setCurrentIndex(shownLevel(storedPdfALevel(true)));
}

PDFASetting::~PDFASetting()
{
    // As with the OCR check box, the guarded pointer is null if an owner has already deleted the
    // button.
    if (m_restore)
        m_restore->deleteLater();
}

QWidget* PDFASetting::bottomWidget()
{
    return m_restore;
}

bool PDFASetting::isProducedLevel(int level)
{
    // These are the rows of 1b, 2b and 3b. They depend on the order of addItems in the constructor
    // and must agree with the results of shownLevel.
    return level == 1 || level == 3 || level == 6;
}

int PDFASetting::shownLevel(int stored)
{
    // Each level falls to the "b" level of its own part where there is one: 0 (1a) becomes 1 (1b),
    // 4 (2u) becomes 3 (2b), and 9 (4e) becomes 6 (3b). A value such as -1 or 11 reaches the
    // default branch and becomes 3.
    switch (stored) {
    case 0:
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
        return 3;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
        return 6; // part 4 is made as 3b
    default:
        return kDefaultPdfALevel;
    }
}

void PDFASetting::restoreDefault()
{
    // Changes only the selection. The store keeps the old level until saveSetting is called.
    m_levels->setCurrentIndex(shownLevel(storedPdfALevel(false)));
}

void PDFASetting::saveSetting()
{
    // Works on a fresh record in which only pdfAFormat is set, and passes PdfAGroup to name the
    // part being saved. If no record can be created, the store is left untouched.
    TovraData data = TovraData::create();
    auto* config = data->createArguments<PdfConvertConfig>();
    if (!config)
        return;
    config->pdfAFormat = m_levels->currentIndex();
    PDFClientConfig::instance()->conversion->saveConvertArguments(ConvertConfig::PdfAGroup, data);
}
