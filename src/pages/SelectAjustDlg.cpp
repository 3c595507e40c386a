/*
 * Lets the user set the crop margins of one page in a chosen unit and, on saving, gives that crop
 * to the pages of a range. An edited margin box is checked against the crop rectangle on the
 * page's frame, moves one edge or all four when the ratio is locked, and the result is copied to
 * the other pages already being cropped. The last accepted margins are kept apart from the boxes,
 * both to undo a refused entry and to work out how far a margin moved. A page item must be set
 * before margins can be edited.
 */
#include "pages/SelectAjustDlg.h"

#include "app/PdfHelpers.h"
#include "engine/DocBusinessController.h"
#include "pages/CropModeManager.h"
#include "pages/CropPage.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "widgets/DefaultPaintLineEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The layout is made without a parent; the caller passes it to a widget or another layout, which
// then owns it.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* iconLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(28, 28);
    return label;
}

} // namespace

// With a parent that is not a document view m_view stays null: the page count is then 0, and
// saving only closes the dialog.
SelectAjustDlg::SelectAjustDlg(QWidget* parent) : QDialog(parent), m_view(qobject_cast<DocumentView*>(parent))
{
    setFixedSize(384, 482);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_StyledBackground);
    setupUi();
}

SelectAjustDlg::~SelectAjustDlg() = default;

void SelectAjustDlg::setupUi()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("cropMainWindow"));
    // The frame is smaller than the 384 by 482 dialog, which leaves (384 - 360) / 2 = 12 pixels at
    // the sides and (482 - 462) / 2 = 10 above and below. The shadow is drawn in that transparent
    // border.
    frame->setFixedSize(360, 462);
    frame->setStyleSheet(QStringLiteral("#cropMainWindow { background: #FFFFFF; border: 1px solid #E1E2E6; "
                                        "border-radius: 6px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 30));
    shadow->setBlurRadius(12);
    frame->setGraphicsEffect(shadow);
    outer->addWidget(frame, 0, Qt::AlignCenter);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(0);
    frameLayout->addLayout(content);

    auto* titleRow = new QFrame(frame);
    titleRow->setFixedHeight(26);
    QHBoxLayout* title = row(0);
    titleRow->setLayout(title);
    auto* titleLabel = new QLabel(tr("Crop Setting"), titleRow);
    titleLabel->setObjectName(QStringLiteral("cropSettingLabel"));
    titleLabel->setFixedHeight(22);
    m_closeBtn = new QPushButton(titleRow);
    m_closeBtn->setObjectName(QStringLiteral("cropClose"));
    m_closeBtn->setFlat(true);
    m_closeBtn->setFixedSize(16, 16);
    title->addWidget(titleLabel, 0, Qt::AlignBottom);
    title->addStretch();
    title->addWidget(m_closeBtn, 0, Qt::AlignTop);
    content->addWidget(titleRow);
    content->addSpacing(8);

    QHBoxLayout* unitRow = row(6);
    unitRow->setAlignment(Qt::AlignLeft);
    auto* unitLabel = new QLabel(QStringLiteral("Unit"), frame);
    unitLabel->setObjectName(QStringLiteral("cropUnit"));
    unitLabel->setFixedSize(30, 16);
    m_unitBox = new QComboBox(frame);
    m_unitBox->setObjectName(QStringLiteral("pageUnitComboBox"));
    m_unitBox->setFixedSize(120, 32);
    m_unitBox->addItems({QStringLiteral("cm"), QStringLiteral("mm"), QStringLiteral("Inches"), QStringLiteral("Point")});
    unitRow->addWidget(unitLabel);
    unitRow->addWidget(m_unitBox);
    content->addLayout(unitRow);
    content->addSpacing(12);

    auto* marginLabel = new QLabel(tr("Margin Controls"), frame);
    marginLabel->setObjectName(QStringLiteral("cropPageMargin"));
    marginLabel->setFixedHeight(22);
    content->addWidget(marginLabel);
    content->addSpacing(8);
    // Both name arrays follow the edge order top, bottom, left, right, which is also the index
    // into m_boxes and m_values.
    const char* boxNames[4] = {"topDoubleSpin", "bottomDoubleSpin", "leftDoubleSpin", "rightDoubleSpin"};
    const char* labelNames[4] = {"cropTop", "cropBottom", "cropLeft", "cropRight"};
    for (int edge = 0; edge < 4; ++edge) {
        auto* box = new QDoubleSpinBox(frame);
        box->setObjectName(QLatin1String(boxNames[edge]));
        // The range keeps negative margins out; how large a margin may get depends on the page and
        // the opposite edge and is decided in refused().
        box->setRange(0, 9999999999.0);
        box->setFixedSize(120, 30);
        box->setDecimals(2);
        box->setSingleStep(0.1);
        // The suffix is more than decoration: the margin code reads the current unit from it and
        // not from the unit list, so it has to start as that list's first entry.
        box->setSuffix(QStringLiteral("cm"));
        m_boxes[edge] = box;
    }
    // Each row takes an edge and the one at the next index, so Bottom has to follow Top and Right
    // has to follow Left. slotFixedRatio pairs the edges in the same way.
    for (int first : {int(Top), int(Left)}) {
        QHBoxLayout* margins = row(4);
        margins->addWidget(iconLabel(QLatin1String(labelNames[first]), frame), 0, Qt::AlignLeft);
        margins->addWidget(m_boxes[first], 0, Qt::AlignLeft);
        margins->addStretch();
        margins->addWidget(iconLabel(QLatin1String(labelNames[first + 1]), frame), 0, Qt::AlignRight);
        margins->addWidget(m_boxes[first + 1], 0, Qt::AlignRight);
        content->addLayout(margins);
        content->addSpacing(8);
    }
    m_fixedBox = new QCheckBox(tr("Fixed page width to height ratio"), frame);
    m_fixedBox->setObjectName(QStringLiteral("cropFixed"));
    m_fixedBox->setFixedHeight(20);
    content->addWidget(m_fixedBox);
    content->addSpacing(12);

    auto* rangeLabel = new QLabel(tr("Page Range"), frame);
    rangeLabel->setObjectName(QStringLiteral("cropPageRange"));
    content->addWidget(rangeLabel);
    content->addSpacing(8);
    m_allRadio = new QRadioButton(tr("All Pages"), frame);
    m_allRadio->setObjectName(QStringLiteral("cropAllPage"));
    m_allRadio->setFixedHeight(20);
    content->addWidget(m_allRadio);
    content->addSpacing(8);
    QHBoxLayout* rangeRow = row(6);
    m_rangeRadio = new QRadioButton(tr("The"), frame);
    m_rangeRadio->setObjectName(QStringLiteral("cropSelectPage"));
    m_rangeRadio->setFixedHeight(20);
    m_rangeEdit = new DefaultPaintLineEdit(QStringLiteral(" / 200"), QColor(153, 154, 155, 255), frame);
    m_rangeEdit->setObjectName(QStringLiteral("customCropLineEdit"));
    m_rangeEdit->setFixedHeight(30);
    m_rangeEdit->setProperty("state", QStringLiteral("normal"));
    // The validator limits which characters can be typed. Whether they form a usable range is
    // decided in onRangeTextChanged.
    m_rangeEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-,0-9]*")), m_rangeEdit));
    auto* example = new QLabel(QStringLiteral("eg\uFF1A1,5-9,12"), frame);
    example->setEnabled(false);
    auto* hint = new QLabel(frame);
    hint->setObjectName(QStringLiteral("toolTipLabelCrop"));
    hint->setFixedSize(16, 16);
    hint->setEnabled(false);
    hint->setToolTipDuration(3000);
    hint->setToolTip(QStringLiteral("If you want to extract pages 3,5,8, please enter \"3,5,8\" in the\r\n text box.\r\nIf you "
                                    "want to extract pages from 3 to 8, please enter \"3-8\" \r\nin the text box."));
    rangeRow->addWidget(m_rangeRadio);
    rangeRow->addWidget(m_rangeEdit);
    rangeRow->addWidget(example, 0, Qt::AlignLeft);
    rangeRow->addWidget(hint);
    rangeRow->addStretch();
    content->addLayout(rangeRow);
    content->addSpacing(8);
    m_rangeGroup = new QButtonGroup(this);
    // These ids are what onRangeChoiceClicked receives: 0 for all pages, 1 for the typed range.
    m_rangeGroup->addButton(m_allRadio, 0);
    m_rangeGroup->addButton(m_rangeRadio, 1);
    // Neither choice is ticked until the user or a preset makes one.
    m_rangeGroup->setExclusive(true);

    QHBoxLayout* subsetRow = row(6);
    m_subsetBox = new QComboBox(frame);
    m_subsetBox->setFixedSize(328, 32);
    m_subsetBox->addItems({tr("All pages in range"), tr("Odd Pages"), tr("Even Pages")});
    subsetRow->addWidget(m_subsetBox);
    subsetRow->addStretch();
    content->addLayout(subsetRow);
    content->addStretch();

    auto* bottom = new QFrame(frame);
    bottom->setObjectName(QStringLiteral("cropBottomArea"));
    QHBoxLayout* buttons = row(12);
    buttons->setContentsMargins(0, 16, 12, 16);
    bottom->setLayout(buttons);
    m_cancelBtn = new QPushButton(tr("Cancel"), bottom);
    m_cancelBtn->setObjectName(QStringLiteral("cropCancelBtn"));
    m_cancelBtn->setFixedSize(88, 32);
    m_okBtn = new QPushButton(tr("Save Setting"), bottom);
    m_okBtn->setObjectName(QStringLiteral("cropOkBtn"));
    m_okBtn->setFixedSize(110, 32);
    buttons->addWidget(m_cancelBtn, 1, Qt::AlignRight);
    buttons->addWidget(m_okBtn, 0, Qt::AlignRight);
    frameLayout->addWidget(bottom);

    // Connected after the controls are filled, because filling a combo box selects its first entry
    // and signals a change. The handler of the subset box, for one, uses m_okBtn, which is created
    // after that box is filled.
    connect(m_closeBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(m_unitBox, &QComboBox::currentTextChanged, this, &SelectAjustDlg::slotComboBoxChanged);
    connect(m_boxes[Top], &QDoubleSpinBox::valueChanged, this, &SelectAjustDlg::slotTopValueChanged);
    connect(m_boxes[Bottom], &QDoubleSpinBox::valueChanged, this, &SelectAjustDlg::slotBottomValueChanged);
    connect(m_boxes[Left], &QDoubleSpinBox::valueChanged, this, &SelectAjustDlg::slotLeftValueChanged);
    connect(m_boxes[Right], &QDoubleSpinBox::valueChanged, this, &SelectAjustDlg::slotRightValueChanged);
    connect(m_fixedBox, &QCheckBox::clicked, this, &SelectAjustDlg::slotFixedRatio);
    connect(m_rangeEdit, &QLineEdit::textChanged, this, &SelectAjustDlg::onRangeTextChanged);
    connect(m_rangeEdit, &QLineEdit::editingFinished, this, &SelectAjustDlg::onRangeEditingFinished);
    connect(m_rangeGroup, &QButtonGroup::idClicked, this, &SelectAjustDlg::onRangeChoiceClicked);
    connect(m_subsetBox, &QComboBox::currentIndexChanged, this, [this] { m_okBtn->setEnabled(true); });
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] {
        close();
        onCancel();
    });
    connect(m_okBtn, &QPushButton::clicked, this, &SelectAjustDlg::slotOkBtn);
}

QDoubleSpinBox* SelectAjustDlg::marginBox(int edge) const
{
    return edge >= 0 && edge < 4 ? m_boxes[edge] : nullptr;
}

int SelectAjustDlg::pageCount() const
{
    return m_view ? m_view->pageCount() : 0;
}

// The rectangle lives on the page's crop frame and is read afresh at each use, so there is no
// second copy to keep in step. Without a page or a frame it is a null rectangle, and setLiveRect
// does nothing.
QRectF SelectAjustDlg::liveRect() const
{
    const CropPage* frame = m_pageItem ? m_pageItem->cropItem() : nullptr;
    return frame ? frame->cropRect() : QRectF();
}

void SelectAjustDlg::setLiveRect(const QRectF& rect)
{
    if (CropPage* frame = m_pageItem ? m_pageItem->cropItem() : nullptr)
        frame->setRect(rect);
}

// Returns a reference so that callers can also write the last accepted margin. An edge outside 0
// to 3 is moved to the nearest one, so it cannot reach past the array.
double& SelectAjustDlg::stored(int edge)
{
    return m_values[std::clamp(edge, 0, 3)];
}

void SelectAjustDlg::setBox(int edge, double value)
{
    // Writing a box must not look like the user typing. With the ratio locked, an edit of the top
    // margin writes the other three boxes, and each would start its own round of marginChanged.
    const QSignalBlocker blocker(m_boxes[edge]);
    m_boxes[edge]->setValue(value);
}

void SelectAjustDlg::setPageItem(PageItem* item)
{
    m_pageItem = item;
    const CropPage* frame = item ? item->cropItem() : nullptr;
    if (!frame)
        return;
    // This is the rectangle that cancelling goes back to, and updateMarginBoxes computes the
    // margins from it, so it is stored before that call.
    m_savedCropRect = frame->cropRect();
    m_pageRect = frame->pageRect();
    updateMarginBoxes(m_boxes[Top]->suffix());
    const QSignalBlocker blocker(m_fixedBox);
    m_fixedBox->setChecked(false);
}

void SelectAjustDlg::updateMarginBoxes(const QString& unit)
{
    if (m_savedCropRect.isNull() || m_pageRect.isNull())
        return;
    const double f = CropPage::unitFactor(unit);
    // Top and left are the crop's own coordinates, which takes the page to start at 0, while
    // bottom and right are distances from the page's far edges. With a factor of 10, a page of 200
    // by 300 and a crop from (20, 30) to (180, 270), the margins are top 3, bottom 3, left 2 and
    // right 2.
    const double values[4] = {m_savedCropRect.top() / f, (m_pageRect.bottom() - m_savedCropRect.bottom()) / f,
                              m_savedCropRect.left() / f, (m_pageRect.right() - m_savedCropRect.right()) / f};
    for (int edge = 0; edge < 4; ++edge) {
        setBox(edge, values[edge]);
        // The box rounds to its decimals, whereas the stored value keeps full precision for later
        // unit changes.
        m_values[edge] = values[edge];
    }
}

// Shows which pages are being cropped now: all of them selects the first choice, some of them are
// written out as a range, and with none the controls stay as they are.
void SelectAjustDlg::initPageRange()
{
    if (!m_view)
        return;
    const QList<PageItem*>& list = m_view->pages()->cropPageItems();
    if (pageCount() == list.size()) {
        // Clearing can signal a text change, and an empty text disables the save button. The
        // choice handler therefore runs afterwards and enables it again.
        m_rangeEdit->clear();
        m_allRadio->setChecked(true);
        onRangeChoiceClicked(0);
    } else if (!list.isEmpty()) {
        QList<int> numbers;
        for (const PageItem* item : list)
            numbers.append(item->pageIndex() + 1);
        std::sort(numbers.begin(), numbers.end());
        QStringList runs;
        // Sorted page numbers are joined into runs: j moves on while the next number is one
        // higher, and i continues behind the run. The numbers 1, 5, 6, 7, 12 become "1,5-7,12".
        for (qsizetype i = 0; i < numbers.size();) {
            qsizetype j = i;
            while (j + 1 < numbers.size() && numbers.at(j + 1) == numbers.at(j) + 1)
                ++j;
            runs.append(j > i ? QStringLiteral("%1-%2").arg(numbers.at(i)).arg(numbers.at(j))
                              : QString::number(numbers.at(i)));
            i = j + 1;
        }
        m_rangeEdit->setText(runs.join(QLatin1Char(',')));
        m_rangeRadio->setChecked(true);
        // Ticking a radio button from code does not send idClicked, so the handler is called by
        // hand.
        onRangeChoiceClicked(1);
        onRangeEditingFinished();
    }
}

void SelectAjustDlg::onRangeTextChanged()
{
    const int n = pageCount();
    m_rangeEdit->setDefaultText(QStringLiteral(" \\ %1").arg(n));
    const QString text = m_rangeEdit->text();
    QString normalised = text;
    // Parsing works on a copy that it may rewrite. The input counts as valid when it is not empty
    // and comes back unchanged, and the pages found are kept for saving as zero-based indexes.
    m_rangePages = parsePageRanges(normalised, n, false);
    const bool valid = normalised == text && !text.isEmpty();
    m_okBtn->setEnabled(valid);
    m_rangeEdit->setProperty("state", valid ? QStringLiteral("normal") : QStringLiteral("error"));
    // A style sheet rule that depends on a property is not applied again when the property
    // changes; unpolishing and polishing makes the field take on its new state.
    m_rangeEdit->style()->unpolish(m_rangeEdit);
    m_rangeEdit->style()->polish(m_rangeEdit);
}

void SelectAjustDlg::onRangeEditingFinished()
{
    const int n = pageCount();
    m_rangeEdit->setDefaultText(QStringLiteral(" \\ %1").arg(n));
    QString normalised = m_rangeEdit->text();
    parsePageRanges(normalised, n, false);
    // The parsed pages are not kept here. If the tidied text differs, setting it signals a text
    // change, and onRangeTextChanged parses it and updates the save button.
    m_rangeEdit->setText(normalised);
}

void SelectAjustDlg::onRangeChoiceClicked(int id)
{
    m_rangeEdit->setEnabled(id == 1);
    m_okBtn->setEnabled(id == 1 ? !m_rangeEdit->text().isEmpty() : true);
}

// Sets how finely the boxes count in a unit; an unknown unit leaves them as they are. Lowering the
// decimals rounds the value in a box, which would signal an edit, so signals are blocked.
void SelectAjustDlg::setDecimals(const QString& unit)
{
    int decimals = -1;
    double step = 0;
    if (unit == QLatin1String("cm") || unit == QLatin1String("Inches"))
        decimals = 2, step = 0.1;
    else if (unit == QLatin1String("mm"))
        decimals = 1, step = 1;
    else if (unit == QLatin1String("Point"))
        decimals = 0, step = 1;
    if (decimals < 0)
        return;
    for (QDoubleSpinBox* box : m_boxes) {
        const QSignalBlocker blocker(box);
        box->setDecimals(decimals);
        box->setSingleStep(step);
    }
}

void SelectAjustDlg::slotComboBoxChanged(const QString& text)
{
    if (!m_view || !m_pageItem)
        return;
    setDecimals(text);
    if (const auto mode = m_view->controller()
                              ? m_view->controller()->modes().modeManager(ModeType::Crop).objectCast<CropModeManager>()
                              : nullptr)
        mode->setCropUnit(text);
    m_pageItem->update();
    const double to = CropPage::unitFactor(text);
    for (int edge = 0; edge < 4; ++edge) {
        QDoubleSpinBox* box = m_boxes[edge];
        // The conversion starts from the stored margin because setDecimals may just have rounded
        // the box. With an old factor of 20 and a new one of 2, a margin of 1.5 becomes 1.5 * 20 /
        // 2 = 15. The box's suffix still names the old unit here and may be changed only after
        // this line.
        m_values[edge] = m_values[edge] * CropPage::unitFactor(box->suffix()) / to;
        setBox(edge, m_values[edge]);
        box->setSuffix(text);
    }
}

// Turns a margin into the page coordinate of its edge and tells whether the edge may not go there:
// off the page, or onto or past the opposite edge of the live crop. With a factor of 10 and the
// crop's bottom at 270, a top margin of 26.9 gives 269 and passes, while 27 gives 270 and is
// refused. The position is written in both cases, and nothing is moved.
bool SelectAjustDlg::refused(int edge, double m, double f, double* position) const
{
    const QRectF rect = liveRect();
    const QRectF& page = m_pageRect;
    double p = 0;
    bool refuse = false;
    switch (edge) {
    case Top:
        p = f * m;
        refuse = p > page.bottom() || p >= rect.bottom();
        break;
    case Bottom:
        p = page.bottom() - f * m;
        refuse = page.top() > p || p <= rect.top();
        break;
    case Left:
        p = f * m;
        refuse = p > page.right() || p >= rect.right();
        break;
    case Right:
        p = page.right() - f * m;
        refuse = page.left() > p || p <= rect.left();
        break;
    default:
        break;
    }
    if (position)
        *position = p;
    return refuse;
}

// Moves one edge while the opposite one stays, so the crop changes size. This reaches the dialog's
// own page; applyCropRect brings the other pages along.
void SelectAjustDlg::moveEdge(int edge, double position)
{
    QRectF rect = liveRect();
    switch (edge) {
    case Top:
        rect.setTop(position);
        break;
    case Bottom:
        rect.setBottom(position);
        break;
    case Left:
        rect.setLeft(position);
        break;
    case Right:
        rect.setRight(position);
        break;
    default:
        return;
    }
    setLiveRect(rect);
}

// The crop edge, the box and the stored margin change together or, when the position is refused,
// not at all. An edge outside 0 to 3 is ignored and reported as accepted.
bool SelectAjustDlg::setMargin(int edge, double value, const QString& unit)
{
    if (edge < 0 || edge > 3)
        return true;
    double position = 0;
    if (refused(edge, value, CropPage::unitFactor(unit), &position))
        return false;
    moveEdge(edge, position);
    setBox(edge, value);
    stored(edge) = value;
    return true;
}

void SelectAjustDlg::slotTopValueChanged(double value)
{
    marginChanged(Top, value);
}

void SelectAjustDlg::slotBottomValueChanged(double value)
{
    marginChanged(Bottom, value);
}

void SelectAjustDlg::slotLeftValueChanged(double value)
{
    marginChanged(Left, value);
}

void SelectAjustDlg::slotRightValueChanged(double value)
{
    marginChanged(Right, value);
}

// Handles a margin typed by the user. With the ratio free, a refused value is replaced by the last
// accepted one and the crop stays put. With the ratio locked, the two checks for extreme values
// come first and may settle the whole edit; otherwise the opposite margin takes the same value and
// the other pair moves in proportion.
void SelectAjustDlg::marginChanged(int edge, double x)
{
    if (!m_pageItem)
        return;
    const QString unit = m_boxes[edge == Bottom ? Top : edge]->suffix();
    const double f = CropPage::unitFactor(unit);
    // Taken before an edge moves, because the ratio has to be that of the crop as it was before
    // this edit.
    const QRectF r0 = liveRect();
    double position = 0;
    const bool refuse = refused(edge, x, f, &position);
    if (refuse && !m_fixedBox->isChecked()) {
        setBox(edge, stored(edge));
        return;
    }
    if (m_fixedBox->isChecked()) {
        if (limitRatioMargin(edge, x) || checkRatioRect(edge, x))
            return;
        const double wh = r0.width() / r0.height();
        const double hw = r0.height() / r0.width();
        if (edge == Top || edge == Bottom) {
            setMargin(edge == Top ? Bottom : Top, x, unit);
            // The other pair moves by the same change scaled with the ratio. For a crop of 160 by
            // 240 with a factor of 10, raising top from 3 to 6 moves left from 2 to 2 + 3 * 160 /
            // 240 = 4. The crop becomes 120 by 180, and its ratio is still 2 to 3.
            const double v = std::max(0.0, m_boxes[Left]->value() + (x - stored(edge)) * wh);
            setMargin(Left, v, unit);
            setMargin(Right, v, unit);
        } else {
            const double v = std::max(0.0, m_boxes[Top]->value() + (x - stored(edge)) * hw);
            setMargin(edge == Left ? Right : Left, x, unit);
            setMargin(Top, v, unit);
            setMargin(Bottom, v, unit);
        }
        refused(edge, x, f, &position);
    }
    // Stored only now, since the proportional step above needs the old margin to know how far this
    // one moved.
    stored(edge) = x;
    moveEdge(edge, position);
    applyCropRect(liveRect());
}

// Catches an edit that would push the other pair of margins below zero while the ratio is locked.
// That pair is set to 0, the edited pair stops at the value that goes with it, and true tells
// marginChanged that nothing is left to do. An empty crop has no usable ratio and is passed over.
bool SelectAjustDlg::limitRatioMargin(int edge, double x)
{
    const QRectF rect = liveRect();
    if (rect.isEmpty())
        return false;
    const double wh = rect.width() / rect.height();
    const bool vertical = edge == Top || edge == Bottom;
    const QDoubleSpinBox* other = m_boxes[vertical ? Left : Top];
    const double ratio = vertical ? wh : 1 / wh;
    const double own = stored(vertical ? Top : Left);
    if (other->value() + (x - own) * ratio >= 0)
        return false;
    const QString unit = m_boxes[Left]->suffix();
    // This solves other + (limit - own) * ratio = 0. With top 3, left 1 and a crop of 180 by 240
    // the ratio is 0.75; typing 1 for top would put left at 1 - 2 * 0.75 = -0.5, so top and bottom
    // stop at 3 - 1 / 0.75, rounded to 1.67 at two decimals.
    const double limit = QString::number(own - other->value() / ratio, 'f', other->decimals()).toDouble();
    const int zeroEdges[2] = {vertical ? int(Left) : int(Top), vertical ? int(Right) : int(Bottom)};
    const int ownEdges[2] = {vertical ? int(Top) : int(Left), vertical ? int(Bottom) : int(Right)};
    for (int zero : zeroEdges)
        setMargin(zero, 0, unit);
    for (int edgeOwn : ownEdges)
        setMargin(edgeOwn, limit, unit);
    m_pageItem->update();
    applyCropRect(liveRect());
    return true;
}

// Catches the other extreme, where locked margins would leave no width or no height. The crop then
// becomes a small square in the middle of the page, and true ends the edit.
bool SelectAjustDlg::checkRatioRect(int edge, double x)
{
    const CropPage* frame = m_pageItem ? m_pageItem->cropItem() : nullptr;
    if (!frame)
        return false;
    const QRectF page = frame->pageRect();
    const QRectF rect = liveRect();
    const double f = CropPage::unitFactor(m_boxes[Top]->suffix());
    double dx = 0;
    double dy = 0;
    if (edge == Top || edge == Bottom) {
        dx = f * (m_boxes[Left]->value() + (x - stored(Top)) * rect.width() / rect.height());
        dy = f * x;
    } else {
        dx = f * x;
        dy = f * (m_boxes[Top]->value() + (x - stored(Left)) * rect.height() / rect.width());
    }
    // Both margins of a pair are equal under the lock, so one inset per axis is enough. On a page
    // 300 high with a factor of 10, a top margin of 15 insets 150 from both ends, and the height
    // left is 0.
    const QRectF inset = page.adjusted(dx, dy, -dx, -dy);
    if (inset.width() > 0 && inset.height() > 0)
        return false;
    // On a page of 200 by 300 starting at 0, the square's corner is at (96, 146).
    const QRectF square(page.left() + (page.width() - 8) / 2, page.top() + (page.height() - 8) / 2, 8, 8);
    setLiveRect(square);
    // updateMarginBoxes derives the margins from this member, so the square has to be stored
    // before the call for the boxes to show it.
    m_savedCropRect = square;
    updateMarginBoxes(m_boxes[Top]->suffix());
    m_pageItem->update();
    applyCropRect(square);
    return true;
}

// Locking the ratio needs equal margins on opposite sides, so each unequal pair is replaced by its
// mean: top 1 and bottom 3 both become 2. The sum stays the same, so apart from rounding the crop
// keeps its size and moves to the middle. Unlocking changes nothing.
void SelectAjustDlg::slotFixedRatio(bool checked)
{
    if (!checked)
        return;
    double values[4];
    for (int edge = 0; edge < 4; ++edge)
        values[edge] = m_boxes[edge]->value();
    bool changed = false;
    for (int first : {int(Top), int(Left)}) {
        if (!qFuzzyCompare(values[first], values[first + 1])) {
            const double mean = (values[first] + values[first + 1]) / 2;
            values[first] = values[first + 1] = mean;
            setBox(first, mean);
            setBox(first + 1, mean);
            changed = true;
        }
    }
    // Read back from the boxes, so the stored margins equal the rounded values on show.
    for (int edge = 0; edge < 4; ++edge)
        m_values[edge] = m_boxes[edge]->value();
    if (changed) {
        const double f = CropPage::unitFactor(m_boxes[Top]->suffix());
        const double dx = f * m_boxes[Left]->value();
        const double dy = f * m_boxes[Top]->value();
        applyCropRect(m_pageRect.adjusted(dx, dy, -dx, -dy));
    }
}

// Puts one rectangle on the dialog's page and on the other pages in the crop list, so an edit
// shows on them at once. Entries without a crop frame are passed over. The list is only read here;
// saving is what rebuilds it.
void SelectAjustDlg::applyCropRect(const QRectF& rect)
{
    if (!m_view || !m_pageItem)
        return;
    setLiveRect(rect);
    m_pageItem->update();
    for (PageItem* item : std::as_const(m_view->pages()->cropPageItems())) {
        if (item && item != m_pageItem && item->pageIndex() != m_pageItem->pageIndex() && item->cropItem()) {
            item->cropItem()->setRect(rect);
            item->update();
        }
    }
}

void SelectAjustDlg::slotOkBtn()
{
    // Closing comes first, so toClose is emitted before the crop is given to the pages.
    close();
    if (!m_view)
        return;
    // A reference to the view's own list: clearing and refilling it is what records which pages
    // are cropped.
    QList<PageItem*>& list = m_view->pages()->cropPageItems();
    list.clear();
    // Copied before the loop, which may reset the crop of the very page it is read from.
    const QRectF rect = liveRect();
    const bool all = m_allRadio->isChecked();
    const int subset = m_subsetBox->currentIndex();
    for (AbstractPageItem* abstract : m_view->pageItems()) {
        auto* item = static_cast<PageItem*>(abstract);
        const int i = item->pageIndex();
        const bool mine = item == m_pageItem;
        // Indexes start at 0, so an odd index is an even page number: "Odd Pages" (1) keeps the
        // indexes 0, 2, 4, which are pages 1, 3, 5. The dialog's own page is exempt from the odd
        // and even choice but not from the range.
        if (!(all || m_rangePages.contains(i)) || (subset == 1 && i % 2 == 1 && !mine) ||
            (subset == 2 && i % 2 == 0 && !mine)) {
            item->resetCropItem();
            continue;
        }
        if (CropPage* frame = item->cropItem()) {
            frame->setCropRect(rect, true);
            list.append(item);
            item->update();
        }
    }
}

// Goes back to the saved rectangle on this page and the others in the crop list, and unlocks the
// ratio. The unit stays as chosen, so the boxes show the saved margins in that unit.
void SelectAjustDlg::slotRestBtn()
{
    const QSignalBlocker blocker(m_fixedBox);
    m_fixedBox->setChecked(false);
    applyCropRect(m_savedCropRect);
    updateMarginBoxes(m_boxes[Top]->suffix());
}

void SelectAjustDlg::onCancel()
{
    slotRestBtn();
    close();
}

void SelectAjustDlg::closeEvent(QCloseEvent* event)
{
    // Emitted for saving and cancelling as well as for the close button, so a listener cannot tell
    // from it which one was used.
    emit toClose();
    QDialog::closeEvent(event);
}
