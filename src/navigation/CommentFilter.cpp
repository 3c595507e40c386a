/*
 * Builds the filter pop-up and keeps its buttons in step with the comments. A round starts with
 * resetItems, then addItem runs for the comment nodes and makes a button for each author, kind or
 * colour not offered yet, and showAt opens the window. OK hides it and emits signalConfirm, after
 * which collectChecked reads the checked buttons. Each button carries its own filter value in
 * dynamic properties, and m_appliedNames carries the last choice over to the next set of buttons.
 */
#include "navigation/CommentFilter.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/PdfHelpers.h"
#include "navigation/CommentModel.h"
#include "navigation/CommentTreeItem.h"
#include "widgets/FlowLayout.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

void sendFilterEvent(const QString& label)
{
    GaDealer::instance()->sendEvent(QStringLiteral("NavigationPane"), QStringLiteral("CommentList"), label, false);
}

QLabel* groupLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPointSize(10);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setMinimumHeight(20);
    return label;
}

QFrame* groupFrame(const QString& name, FlowLayout* layout, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // setLayout() makes the frame the owner of the layout, which was created without a parent.
    frame->setLayout(layout);
    return frame;
}

} // namespace

CommentFilter::CommentFilter(QWidget* parent) : QFrame(parent)
{
    setupUi();
}

CommentFilter::~CommentFilter() = default;

void CommentFilter::setupUi()
{
    setObjectName(QStringLiteral("CommentFilter"));
    setWindowTitle(QStringLiteral("Frame"));
    // A fixed size sets the minimum and maximum alike, so the expanding policy below cannot
    // stretch the window.
    setFixedSize(400, 418);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt::Popup makes this a top-level window that closes on a click outside it. Closing it that
    // way emits no signalConfirm, so the choice is not applied.
    setWindowFlags(Qt::Popup | Qt::NoDropShadowWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint | Qt::WindowFullscreenButtonHint);
    setAutoFillBackground(true);

    auto* main = new QVBoxLayout(this);
    main->setObjectName(QStringLiteral("verticalLayout_2"));
    main->setSpacing(0);
    main->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout();
    top->setObjectName(QStringLiteral("horizontalLayout_2"));
    top->setSpacing(0);
    // A margin of -1 is not a pixel size; it leaves the left and bottom margins for Qt to choose.
    top->setContentsMargins(-1, 6, 12, -1);
    top->addStretch();
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("filterClose"));
    close->setFixedSize(16, 16);
    close->setIcon(GuiUtil::icon(QStringLiteral(":/img/comment/filterClose.png")));
    top->addWidget(close);
    main->addLayout(top);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setObjectName(QStringLiteral("verticalLayout"));
    bodyLayout->setSpacing(0);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSizeConstraint(QLayout::SetMaximumSize);
    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("CommentFilterScrollArea"));
    // The content follows the width of the scroll area, so the button groups can wrap to it and
    // scroll when they grow too tall.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("CommentFilterScrollAreaWidget"));
    content->setGeometry(0, 0, 398, 322);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    contentLayout->setSpacing(12);
    contentLayout->setContentsMargins(16, 0, 16, 8);
    // These three layouts are members because addItem fills them later; at this point the groups
    // are still empty.
    m_authorLayout = new FlowLayout(0, 12, 12);
    m_typeLayout = new FlowLayout(0, 12, 12);
    m_colorLayout = new FlowLayout(0, 12, 12);
    QLabel* author = groupLabel(QStringLiteral("author"), tr("Author"), content);
    author->setFixedHeight(20);
    contentLayout->addWidget(author);
    contentLayout->addWidget(groupFrame(QStringLiteral("authorFrame"), m_authorLayout, content));
    contentLayout->addWidget(groupLabel(QStringLiteral("type"), tr("Type"), content));
    contentLayout->addWidget(groupFrame(QStringLiteral("typeFrame"), m_typeLayout, content));
    contentLayout->addWidget(groupLabel(QStringLiteral("color"), tr("Color"), content));
    contentLayout->addWidget(groupFrame(QStringLiteral("colorFrame"), m_colorLayout, content));
    // The scroll area takes ownership of the content here, which is why it was created without a
    // parent.
    scroll->setWidget(content);
    bodyLayout->addWidget(scroll);
    main->addWidget(body);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setMinimumHeight(1);
    main->addWidget(line);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("widget_2"));
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    bottomLayout->setSpacing(12);
    bottomLayout->setContentsMargins(16, 16, 16, 16);
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(12);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* clear = new QPushButton(tr("Clear Filter"), bottom);
    clear->setObjectName(QStringLiteral("clearFilter"));
    clear->setFixedSize(89, 32);
    auto* confirm = new QPushButton(tr("OK"), bottom);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setFixedSize(88, 32);
    row->addWidget(clear);
    row->addWidget(confirm);
    bottomLayout->addLayout(row);
    main->addWidget(bottom);

    // Closing only hides the window: buttons keep their checks, but nothing is confirmed.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    connect(clear, &QPushButton::clicked, this, &CommentFilter::slotClearFilterClicked);
    connect(confirm, &QPushButton::clicked, this, [this] {
        // Hides before emitting, so the pop-up is already gone while the receivers of the signal
        // do their work.
        hide();
        emit signalConfirm();
    });
}

QPushButton* CommentFilter::makeButton(const QVariant& name, const QString& type, const QString& label)
{
    auto* button = new QPushButton(label, this);
    button->setCheckable(true);
    // collectChecked reads these two properties back. "name" holds the full filter value, a string
    // or a QColor, whatever the button's label shows.
    button->setProperty("name", name);
    button->setProperty("type", type);
    // A type other than "author" or "type" counts as colour, and collectChecked makes the same
    // choice, so a new group needs a branch in both places.
    const QString event = type == QLatin1String("author") ? QStringLiteral("FilterByAuthor")
                          : type == QLatin1String("type") ? QStringLiteral("FilterByType")
                                                          : QStringLiteral("FilterByColor");
    // The label is captured by copy because the local string is gone by the time of a click.
    // setChecked() does not emit clicked, so restoring or clearing checks sends no usage event.
    connect(button, &QPushButton::clicked, this, [event] { sendFilterEvent(event); });
    m_buttons.append(button);
    return button;
}

void CommentFilter::resetItems()
{
    // The buttons are deleted at once, not through deleteLater(), so this must not be called from
    // a signal handler of one of them. clear() alone would only drop the pointers.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_authors.clear();
    m_kinds.clear();
    m_colors.clear();
    m_checkedAuthors.clear();
    m_checkedTypes.clear();
    m_checkedColors.clear();
}

void CommentFilter::addItem(const CommentTreeItem* node)
{
    if (!node)
        return;
    const QString author = node->author();
    // Comments without an author add no author button, but their kind and colour are still offered
    // below.
    if (!author.isEmpty() && !m_authors.contains(author)) {
        // Only the label is shortened, to 156 pixels with the middle cut out. The property and the
        // tooltip keep the whole name, so filtering does not depend on the cut text.
        const QFontMetrics metrics{QFont(QStringLiteral("Microsoft YaHei"))};
        QPushButton* button =
            makeButton(author, QStringLiteral("author"), metrics.elidedText(author, Qt::ElideMiddle, 156));
        button->setObjectName(QStringLiteral("FilterButton"));
        button->setToolTip(author);
        button->setChecked(m_appliedNames.contains(author));
        m_authorLayout->addWidget(button);
        m_authors.append(author);
    }
    const int kind = node->annotType();
    // Kinds are told apart by number, while the button's filter value is the name of the kind.
    if (!m_kinds.contains(kind)) {
        const QString name = commentTypeName(kind);
        QPushButton* button = makeButton(name, QStringLiteral("type"), name);
        button->setObjectName(QStringLiteral("FilterButton"));
        button->setIcon(commentTypeIcon(kind));
        button->setToolTip(name);
        button->setChecked(m_appliedNames.contains(name));
        m_typeLayout->addWidget(button);
        m_kinds.append(kind);
    }
    const QColor color = node->color();
    // A colour that colorsSimilar matches to one already offered gets no button, so the first
    // colour met stands for its near neighbours. With no colours known yet any_of returns false,
    // and the first one is offered.
    const bool offered = std::any_of(m_colors.cbegin(), m_colors.cend(),
                                     [&color](const QColor& known) { return colorsSimilar(known, color, 3); });
    if (!offered) {
        QPushButton* button = makeButton(color, QStringLiteral("color"), QString());
        button->setObjectName(QStringLiteral("FilterColorButton"));
        button->setFixedSize(20, 20);
        // darker(150) divides the brightness by 1.5 for the border: a fill of #969696 (150) gets a
        // border of #646464 (100).
        button->setStyleSheet(
            QStringLiteral(
                "QPushButton#FilterColorButton {background-color: %1;border-radius: 10px;border: 1px solid %2;}")
                .arg(color.name(), color.darker(150).name()));
        // Applied colours are stored as their "#rrggbb" names, so the check is restored by
        // comparing that text.
        button->setChecked(m_appliedNames.contains(color.name()));
        m_colorLayout->addWidget(button);
        m_colors.append(color);
    }
}

void CommentFilter::showAt(const QPoint& globalPosition)
{
    // A pop-up is a top-level window, so move() takes screen coordinates here, not those of the
    // parent.
    move(globalPosition);
    show();
}

QString CommentFilter::collectChecked()
{
    // Rebuilt from the current checks, so an unchecked name is not restored next time.
    m_appliedNames.clear();
    QStringList names;
    for (const QPushButton* button : std::as_const(m_buttons)) {
        if (!button->isChecked())
            continue;
        const QVariant name = button->property("name");
        const QString type = button->property("type").toString();
        // Colours are turned into text for the joined string. With the author Guest and pure red
        // checked, in that button order, the result is "Guest|#ff0000"; with nothing checked it is
        // empty.
        const QString text = type == QLatin1String("color") ? name.value<QColor>().name() : name.toString();
        m_appliedNames.append(text);
        names.append(text);
        if (type == QLatin1String("author"))
            m_checkedAuthors.append(text);
        else if (type == QLatin1String("type"))
            m_checkedTypes.append(text);
        else
            m_checkedColors.append(name.value<QColor>());
    }
    return names.join(QLatin1Char('|'));
}

void CommentFilter::slotClearFilterClicked()
{
    // The window stays open and no signal is sent, so the list learns of the cleared choice only
    // through OK.
    for (QPushButton* button : std::as_const(m_buttons))
        button->setChecked(false);
    // Without this, the next addItem calls would check the old names again, even when the user
    // closes the window without OK.
    m_appliedNames.clear();
}
