/*
 * Builds the widgets of the batch list: a page range editor, a split button for adding files, and
 * the row that combines the editor with a status cell and action buttons. The dialog drives a row
 * through setState, setProgress and setTotalPages, and the row answers with signals that carry
 * itself or its row number. The state decides which status widget and buttons show, and together
 * with the chosen format whether the range can be edited. pageRange gives the checked result to
 * convert.
 */
#include "convert/ConvertItem.h"
#include "app/GuiUtil.h"
#include "app/ToolUtil.h"
#include "widgets/CustomIntValidator.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>

// ---- ConvertPageRange ----

ConvertPageRange::ConvertPageRange(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ConvertPageRange"));
    setFixedSize(130, 24);
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    // Makes one page field. Click focus keeps both fields out of the Tab order.
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setFixedSize(40, 24);
        e->setAlignment(Qt::AlignCenter);
        e->setFocusPolicy(Qt::ClickFocus);
        return e;
    };
    m_begin = edit("begin");
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFixedSize(8, 1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // A sunken line one pixel high draws nothing of its own: the dash is its background.
    line->setStyleSheet(QStringLiteral("QFrame#line { border: none; background-color: #5f6066; }"));
    m_end = edit("end");
    layout->addWidget(m_begin);
    layout->addWidget(line);
    layout->addWidget(m_end);
    layout->addSpacerItem(new QSpacerItem(28, 24, QSizePolicy::Fixed, QSizePolicy::Minimum));

    // The field just edited wins the other one over.
    connect(m_begin, &QLineEdit::editingFinished, this, [this] {
        qDebug() << "-------------------" << startPage();
        // With 7 typed as first page and 5 as last, the last becomes 7. An empty last field reads
        // as 0, so it is filled in the same way.
        if (endPage() < startPage())
            m_end->setText(m_begin->text());
    });
    connect(m_end, &QLineEdit::editingFinished, this, [this] {
        qDebug() << "-------------------" << startPage();
        // The mirror case: with a range of 4 to 9, typing 2 as last page pulls the first down to
        // 2.
        if (endPage() < startPage())
            m_begin->setText(m_end->text());
    });
}

void ConvertPageRange::setTotal(int total)
{
    m_total = total;
    // One validator for both fields, made anew for every count.
    const QValidator* old = m_begin->validator();
    auto* validator = new CustomIntValidator(1, total, this);
    m_begin->setValidator(validator);
    m_end->setValidator(validator);
    // Deleted only after both fields have moved to the new one, since until then they still point
    // to it.
    delete old;
    if (total < 1) {
        m_begin->clear();
        m_end->clear();
    } else {
        // A new count discards whatever range was typed: a total of 12 gives 1 to 12.
        m_begin->setText(QStringLiteral("1"));
        m_end->setText(QString::number(total));
    }
}

int ConvertPageRange::startPage() const { return m_begin->text().toInt(); }

int ConvertPageRange::endPage() const { return m_end->text().toInt(); }

// ---- AddConvFileBtn ----

AddConvFileBtn::AddConvFileBtn(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_main = new QPushButton(QStringLiteral("Add Files"), this);
    m_main->setObjectName(QStringLiteral("ConvAddfileBtu"));
    m_main->setFixedSize(84, 24);
    m_option = new QPushButton(this);
    m_option->setObjectName(QStringLiteral("ConvOption"));
    m_option->setFixedSize(24, 24);
    m_option->setIcon(GuiUtil::icon(QStringLiteral(":/img/convert/convertOption.svg")));
    m_option->setAccessibleName(tr("File Options"));
    layout->addWidget(m_main);
    layout->addWidget(m_option);
    m_menu = new QMenu;
    m_menu->setWindowFlag(Qt::NoDropShadowWindowHint);
    m_menu->setFixedSize(121, 112);
    connect(m_menu->addAction(tr("Add Opened Files")), &QAction::triggered, this, &AddConvFileBtn::toAddOpenFiles);
    connect(m_menu->addAction(tr("Add Files")), &QAction::triggered, this, &AddConvFileBtn::toAddFiles);
    connect(m_menu->addAction(tr("Add Folder")), &QAction::triggered, this, &AddConvFileBtn::toAddFolder);
    // The main button and the menu's second entry emit the same signal, so a receiver needs one
    // connection for both.
    connect(m_main, &QPushButton::clicked, this, &AddConvFileBtn::toAddFiles);
    connect(m_option, &QPushButton::clicked, this, [this] {
        // Under the main button, its left edge on the main button's.
        m_menu->exec(m_option->mapToGlobal(QPoint(-m_main->width(), m_option->height())));
    });
}

AddConvFileBtn::~AddConvFileBtn() { delete m_menu; }

// ---- ConvertItem ----

namespace {
QPushButton* rowButton(const char* name, const QString& tip, const char* icon, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(20, 20);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setIcon(GuiUtil::icon(QLatin1String(icon)));
    return button;
}

QLabel* fixedLabel(const char* name, int width, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFixedSize(width, 24);
    return label;
}
} // namespace

ConvertItem::ConvertItem(const QString& filePath, QWidget* parent) : QWidget(parent), m_filePath(filePath)
{
    setObjectName(QStringLiteral("ConvertItem"));
    {
        // The tool tip font is static and shared by the whole application, so building a row turns
        // kerning off for all tool tips, not just its own.
        QFont tipFont = QToolTip::font();
        tipFont.setKerning(false);
        QToolTip::setFont(tipFont);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(8);
    layout->setContentsMargins(16, 14, 16, 14);
    m_number = fixedLabel("noLab", 40, this);
    m_name = fixedLabel("nameLab", 186, this);
    m_total = fixedLabel("totalLab", 106, this);
    // A dash stands for an unknown page count until setTotalPages gets one of at least 1.
    m_total->setText(QStringLiteral("-"));
    m_range = new ConvertPageRange(this);
    m_range->setObjectName(QStringLiteral("pageRange"));

    auto* status = new QWidget(this);
    status->setObjectName(QStringLiteral("status"));
    status->setFixedSize(106, 24);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    statusLayout->setSpacing(0);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    // The three widgets of this cell are 20, 76 and 64 pixels wide, 160 in all, but the cell has
    // 106. They fit because setState leaves at most one of them visible.
    m_tips = new QLabel(status);
    m_tips->setObjectName(QStringLiteral("ConvStTips"));
    m_tips->setFixedSize(20, 20);
    {
        QFont font = m_tips->font();
        font.setKerning(false);
        m_tips->setFont(font);
    }
    m_unlock = new QPushButton(status);
    m_unlock->setObjectName(QStringLiteral("ConvStUnlock"));
    m_unlock->setFixedSize(76, 24);
    m_unlock->setText(tr("Unlock")); // a blank button tells the user nothing
    m_progress = new QProgressBar(status);
    m_progress->setObjectName(QStringLiteral("ConvStProgress"));
    m_progress->setFixedSize(64, 4);
    // setProgress takes whole percents, so a fraction such as 0.42 has to be passed as 42.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    statusLayout->addWidget(m_tips);
    statusLayout->addWidget(m_unlock);
    statusLayout->addWidget(m_progress);

    auto* options = new QWidget(this);
    options->setObjectName(QStringLiteral("optionWidget"));
    options->setFixedSize(80, 24);
    options->setStyleSheet(QStringLiteral("QWiget#optionWidget{background-color: transparent}"));
    auto* optionLayout = new QHBoxLayout(options);
    optionLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    optionLayout->setSpacing(4);
    optionLayout->setContentsMargins(0, 0, 0, 0);
    m_remove = rowButton("ConvertClose", tr("Remove"), ":/img/convert/convertClose.png", options);
    m_restart = rowButton("ConvertRestart", tr("Restart"), ":/img/convert/convertRestart.svg", options);
    m_explorer = rowButton("ConvertExplorer", tr("Open File Directory"), ":/img/convert/convertExplorer.svg", options);
    optionLayout->addWidget(m_remove);
    optionLayout->addWidget(m_restart);
    optionLayout->addWidget(m_explorer);
    optionLayout->addStretch(1);
    // Restart is offered only after a failure; setState brings it back then.
    m_restart->hide();

    layout->addWidget(m_number);
    layout->addWidget(m_name);
    layout->addWidget(m_total);
    layout->addWidget(m_range);
    layout->addWidget(status);
    layout->addWidget(options);
    // In a wider list the columns stay under their heads.
    layout->addStretch(1);

    // Emitted from inside the button's own click, so a receiver must not delete the row directly;
    // deleteLater lets the click finish first.
    connect(m_remove, &QPushButton::clicked, this, [this] { emit deleteItem(this); });
    // The row number is read at the click, so the dialog has to call setRow again for rows that
    // move up or down.
    connect(m_restart, &QPushButton::clicked, this, [this] { emit itemRestart(m_row); });
    // The path is also looked up at the click: before a conversion it shows the input's folder,
    // afterwards the output's.
    connect(m_explorer, &QPushButton::clicked, this, [this] { ToolUtil::revealInExplorer(resultPath()); });
    connect(m_unlock, &QPushButton::clicked, this, [this] { emit itemlockPress(this); });

    // These three calls need all child widgets in place. The range starts empty, no list item is
    // attached yet, and setState hides the status widgets that the layout would otherwise show
    // together.
    m_range->setTotal(-1);
    setFile(nullptr, filePath);
    setState(Checking);
}

void ConvertItem::setFile(QListWidgetItem* listItem, const QString& path)
{
    m_listItem = listItem;
    m_filePath = path;
    m_name->setToolTip(path);
    elideName();
}

// Drops only the last suffix, so "report.v2.pdf" shows as "report.v2". Cutting in the middle keeps
// both ends of a long name readable, and the tool tip holds the full path.
void ConvertItem::elideName()
{
    const QString base = QFileInfo(m_filePath).completeBaseName();
    m_name->setText(QFontMetrics(font()).elidedText(base, Qt::ElideMiddle, m_name->width()));
}

void ConvertItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideName();
}

// Works in two passes: the switch picks the status widget, then the branches below set the buttons
// and the range. A new state needs a decision in both. The progress value is not reset here, so a
// restarted row shows the old one until setProgress is called.
void ConvertItem::setState(int state)
{
    m_state = state;
    switch (state) {
    case NotConvertible:
        m_tips->hide();
        m_progress->hide();
        m_unlock->show();
        break;
    case Success:
    case Failed:
        m_unlock->hide();
        m_progress->hide();
        m_tips->setPixmap(GuiUtil::icon(state == Success ? QStringLiteral(":/img/convert/convertSuccess.svg")
                                                         : QStringLiteral(":/img/convert/convertFail.png"))
                              .pixmap(16, 16));
        m_tips->show();
        break;
    case Converting:
        m_unlock->hide();
        m_tips->hide();
        m_progress->show();
        break;
    case Checking:
    case Ready:
        m_unlock->hide();
        m_tips->hide();
        m_progress->hide();
        break;
    default:
        break;
    }
    // A running row can be neither removed nor restarted, and its range is frozen, so the fields
    // keep showing the pages being converted.
    if (state == Converting) {
        m_remove->hide();
        m_restart->hide();
        disablePageRange();
    } else if (state == Failed) {
        m_remove->show();
        m_restart->show();
        // Without a known count there are no valid pages to choose, so the range stays off as
        // Converting left it. With a count, the user can change the pages before restarting.
        if (m_totalPages != -1)
            enablePageRange();
    } else {
        m_remove->show();
        m_restart->hide();
        enablePageRange();
    }
}

int ConvertItem::progress() const { return m_progress->value(); }

// QProgressBar ignores values outside its range, so without the clamp 130 would leave the bar
// where it was instead of filling it.
void ConvertItem::setProgress(int percent) { m_progress->setValue(qBound(0, percent, 100)); }

void ConvertItem::setTotalPages(int count)
{
    if (count < 1) {
        m_total->setText(QStringLiteral("-"));
    } else {
        m_totalPages = count;
        m_total->setText(QString::number(count));
    }
    // Runs for unknown counts too, which empties both fields. A known count resets them to the
    // whole document, so a custom range must be set after this call.
    m_range->setTotal(count);
}

int ConvertItem::startPage() const { return m_range->startPage(); }

int ConvertItem::endPage() const { return m_range->endPage(); }

// Checks the raw text instead of using startPage and endPage, which turn both empty and unreadable
// input into 0. For 10 pages, two empty fields give 1 to 10, "4" and an empty field give 4 to 10,
// and "4" to "12" fails. With an unknown count the upper limit is not checked, but an empty last
// field becomes -1 and fails. On failure the outputs are left untouched.
bool ConvertItem::pageRange(int* start, int* end) const
{
    const QString fromText = m_range->beginEdit()->text().trimmed();
    const QString toText = m_range->endEdit()->text().trimmed();
    bool okFrom = true, okTo = true;
    const int from = fromText.isEmpty() ? 1 : fromText.toInt(&okFrom);
    const int to = toText.isEmpty() ? m_totalPages : toText.toInt(&okTo);
    if (!okFrom || !okTo || from < 1 || to < from || (m_totalPages > 0 && to > m_totalPages))
        return false;
    *start = from;
    *end = to;
    return true;
}

void ConvertItem::setPageRangeEnabled(bool enabled)
{
    // Kept apart from m_rangeOn so that neither switch undoes the other: changing the format
    // during a conversion cannot unlock the fields, and the end of a conversion cannot unlock them
    // for a format that takes the whole document.
    m_formatAllowsRange = enabled;
    updateRange();
}

void ConvertItem::disablePageRange()
{
    m_rangeOn = false;
    updateRange();
}

void ConvertItem::enablePageRange()
{
    m_rangeOn = true;
    updateRange();
}

void ConvertItem::updateRange()
{
    // Both conditions must hold. Every change to either flag has to be followed by this call to
    // reach the widget.
    const bool on = m_rangeOn && m_formatAllowsRange;
    if (m_range->isEnabled() != on)
        m_range->setEnabled(on);
}

void ConvertItem::setRangeText(const QString& from, const QString& to)
{
    // setText bypasses the validator and does not emit editingFinished, so a reversed or too large
    // range stays as given until pageRange rejects it.
    m_range->beginEdit()->setText(from);
    m_range->endEdit()->setText(to);
}

void ConvertItem::setRow(int row)
{
    m_row = row;
    // Rows count from 0 inside and from 1 on screen: row 0 shows "1".
    m_number->setText(QString::number(row + 1));
}

// The tip sits on the status icon, so it can be hovered only while that icon shows. setState does
// not clear it, so an old message remains until it is replaced.
void ConvertItem::setErrorTip(const QString& tip) { m_tips->setToolTip(tip); }

QString ConvertItem::statusTip() const { return m_tips->toolTip(); }
