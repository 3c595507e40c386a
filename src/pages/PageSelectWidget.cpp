/*
 * Turns a click in a drop-down into a list of page indexes. Each choice hands a test on the index
 * to one shared loop, which runs it over the document's pages and emits those that pass, even when
 * there are none. The page count is asked for anew at each choice and each time the menu is about
 * to show, when the range boxes are fitted to it. The menu also filters its own events, to decide
 * what a mouse press inside or outside it does.
 */
#include "pages/PageSelectWidget.h"

#include <QApplication>
#include <QMouseEvent>

#include "app/GaDealer.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Makes both the dash between the range boxes and the separator; they share an object name, and
// the caller gives each its size.
QFrame* lineFrame(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("lineFrame"));
    return line;
}

} // namespace

PageSelectWidget::PageSelectWidget(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QMenu(parent), m_controller(controller)
{
    setWindowFlags(windowFlags() | Qt::NoDropShadowWindowHint);
    setFixedSize(320, 254);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* rangeLabel = new QLabel(tr("Add Page Range"), this);
    rangeLabel->setFixedHeight(22);
    layout->addWidget(rangeLabel);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->setContentsMargins(0, 0, 0, 0);
    rangeRow->setSpacing(0);
    m_fromBox = new QSpinBox(this);
    m_fromBox->setFixedSize(86, 24);
    m_toBox = new QSpinBox(this);
    m_toBox->setFixedSize(86, 24);
    QFrame* dash = lineFrame(this);
    dash->setFixedSize(8, 1);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("fillBtn"));
    ok->setFixedSize(88, 24);
    // The row fills the 288 pixels left between the margins (320 - 2 * 16): 86 + 4 + 8 + 4 + 86 +
    // 12 + 88. The suggestion rows come to the same width with 138 + 12 + 138.
    rangeRow->addWidget(m_fromBox);
    rangeRow->addSpacing(4);
    rangeRow->addWidget(dash, 0, Qt::AlignVCenter);
    rangeRow->addSpacing(4);
    rangeRow->addWidget(m_toBox);
    rangeRow->addSpacing(12);
    rangeRow->addWidget(ok);
    layout->addLayout(rangeRow);
    QFrame* separator = lineFrame(this);
    separator->setFixedHeight(1);
    layout->addWidget(separator);
    auto* suggestion = new QLabel(tr("Suggestion page"), this);
    suggestion->setFixedHeight(22);
    layout->addWidget(suggestion);

    const auto makeButton = [this](const QString& text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("frameBtn"));
        button->setFixedSize(138, 24);
        m_buttons.append(button);
        return button;
    };
    QPushButton* odd = makeButton(tr("Odd pages"));
    QPushButton* portrait = makeButton(tr("Portrait pages"));
    QPushButton* even = makeButton(tr("Even pages"));
    QPushButton* landscape = makeButton(tr("landscape pages"));
    QPushButton* all = makeButton(tr("All pages"));
    const auto addRow = [layout](QWidget* first, QWidget* second) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(first);
        // A lone button gets a stretch beside it, which keeps it at the left in line with the
        // buttons above.
        if (second)
            row->addWidget(second);
        else
            row->addStretch();
        layout->addLayout(row);
    };
    addRow(odd, portrait);
    addRow(even, landscape);
    addRow(all, nullptr);
    // Added by hand because it isn't made by makeButton; button() finds it through this list as
    // well.
    m_buttons.append(ok);

    connect(odd, &QPushButton::clicked, this, &PageSelectWidget::onPageOddSelectFinished);
    connect(even, &QPushButton::clicked, this, &PageSelectWidget::onPageEvenSelectFinished);
    connect(all, &QPushButton::clicked, this, &PageSelectWidget::onPageAllSelectFinished);
    connect(portrait, &QPushButton::clicked, this, &PageSelectWidget::onPageVSelectFinished);
    connect(landscape, &QPushButton::clicked, this, &PageSelectWidget::onPageHSelectFinished);
    connect(ok, &QPushButton::clicked, this, &PageSelectWidget::onPageRangeSelectFinished);
    // The box just edited gives way to the other: with 10 in the second box, entering 12 in the
    // first turns it back to 10. setValue doesn't emit editingFinished, so the two handlers don't
    // set each other off.
    connect(m_fromBox, &QSpinBox::editingFinished, this, [this] {
        if (m_toBox->value() < m_fromBox->value())
            m_fromBox->setValue(m_toBox->value());
    });
    connect(m_toBox, &QSpinBox::editingFinished, this, [this] {
        if (m_toBox->value() < m_fromBox->value())
            m_toBox->setValue(m_fromBox->value());
    });
    connect(this, &QMenu::aboutToShow, this, &PageSelectWidget::onAboutToShow);
    // Filtering its own events lets the menu see a press before QMenu's handler does.
    installEventFilter(this);
}

// Compares the text as shown, so the caller must pass the translated label; nullptr if no button
// has it.
QPushButton* PageSelectWidget::button(const QString& text) const
{
    for (QPushButton* candidate : m_buttons) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// Without a controller or a view the count is 0, and the choices then emit an empty list.
int PageSelectWidget::pageCount() const
{
    const QSharedPointer<DocumentView> view = m_controller ? DocumentView::of(m_controller) : nullptr;
    return view ? view->pageCount() : 0;
}

void PageSelectWidget::onAboutToShow()
{
    const int count = pageCount();
    // The range comes before the value, since a spin box cuts a value to its range: with the
    // default maximum of 99, page 250 would become 99. With no pages the range is 1 to 1, and the
    // 0 set below becomes 1. The first box keeps its earlier value as far as the new range allows.
    for (QSpinBox* box : {m_fromBox, m_toBox})
        box->setRange(1, std::max(1, count));
    m_toBox->setValue(count);
}

void PageSelectWidget::emitWhere(const std::function<bool(int)>& keep)
{
    if (const auto dealer = GaDealer::instance())
        dealer->sendEvent(QStringLiteral("PageOrganization"), QStringLiteral("SelectPage"), QString(), false);
    QList<int> pages;
    const int count = pageCount();
    // With no controller the count is 0 and keep is never called; the portrait and landscape tests
    // rely on this when they use m_controller unchecked.
    for (int index = 0; index < count; ++index) {
        if (keep(index))
            pages.append(index);
    }
    emit pageSelectFinished(pages);
}

void PageSelectWidget::onPageOddSelectFinished()
{
    // Index 0 is page 1, so odd pages have even indexes: of five pages, 0, 2 and 4 are emitted.
    emitWhere([](int index) { return index % 2 == 0; });
}

void PageSelectWidget::onPageEvenSelectFinished()
{
    emitWhere([](int index) { return index % 2 == 1; });
}

void PageSelectWidget::onPageAllSelectFinished()
{
    emitWhere([](int) { return true; });
}

// A square page counts as portrait.
void PageSelectWidget::onPageVSelectFinished()
{
    emitWhere([this](int index) {
        const PDFPage* page = m_controller->page(index);
        // A page the controller can't give is left out here and in the landscape test alike.
        return page && page->viewHeight() >= page->viewWidth();
    });
}

void PageSelectWidget::onPageHSelectFinished()
{
    emitWhere([this](int index) {
        const PDFPage* page = m_controller->page(index);
        // Strictly wider, so that a square page isn't in both lists.
        return page && page->viewWidth() > page->viewHeight();
    });
}

void PageSelectWidget::onPageRangeSelectFinished()
{
    // Accepts the two numbers in either order and makes them 0-based: 7 and 3 give the indexes 2
    // to 6, both ends included.
    const int first = std::min(m_fromBox->value(), m_toBox->value()) - 1;
    const int last = std::max(m_fromBox->value(), m_toBox->value()) - 1;
    emitWhere([first, last](int index) { return index >= first && index <= last; });
}

// A click on the pop-up's own background must not close it. A press outside closes it and the
// click goes on to what lies under the pointer (the next command the user meant), on every
// platform alike.
bool PageSelectWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The second press of a double click arrives as its own event type and must be handled like
    // the first.
    if (watched != this || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick))
        return QMenu::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (rect().contains(mouse->position().toPoint()))
        return true;
    const QPointF global = mouse->globalPosition();
    const Qt::MouseButton button = mouse->button();
    const Qt::MouseButtons buttons = mouse->buttons();
    const Qt::KeyboardModifiers modifiers = mouse->modifiers();
    // Keeps Qt from replaying the press itself when the pop-up closes, which would deliver the
    // click twice.
    setAttribute(Qt::WA_NoMouseReplay);
    // Closed before the lookup, so that widgetAt finds what lay beneath the pop-up.
    close();
    QWidget* target = QApplication::widgetAt(global.toPoint());
    // There is no target when the point lies outside the application's own widgets; the press then
    // only closes the menu.
    if (target && target->window() != window()) {
        // The whole click: the window system gives the release to the pop-up that held the press.
        const QPointF local = target->mapFromGlobal(global);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, button, buttons, modifiers);
        QApplication::sendEvent(target, &press);
        // The released button is taken out of the held ones, as in a real release.
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, buttons & ~button, modifiers);
        QApplication::sendEvent(target, &release);
    }
    // The press has been dealt with and must not reach QMenu's own handling.
    return true;
}
