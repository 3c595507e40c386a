/*
 * Shows a scrollable list of rows as one entry of a menu. Rows may be added before the list
 * exists: they wait in m_waiting until list() builds the QListWidget and hands them over, and
 * later changes go to the widget directly. setListSizeLimits() only stores the limits with which
 * layoutRows() shortens texts and sizes the list and the menu, so it has to come first. A click
 * and Return both end in trigger(), which emits ToTriggered with the picked row and hides the
 * menu.
 */
#include "widgets/ListWidgetAction.h"

#include "app/GuiUtil.h"
#include "widgets/MoreTabMenu.h"

#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>

namespace {
constexpr int kRowHeight = 34;
constexpr int kMinRowTextWidth = 200;
} // namespace

ListWidgetAction::ListWidgetAction(MoreTabMenu* menu) : QWidgetAction(menu), m_menu(menu) {}

ListWidgetAction::~ListWidgetAction()
{
    // Only rows never handed over are still here; the others belong to the list.
    qDeleteAll(m_waiting);
}

QListWidget* ListWidgetAction::list() const
{
    if (m_list)
        return m_list;
    auto* self = const_cast<ListWidgetAction*>(this);
    m_list = new QListWidget();
    m_list->setObjectName("MoreMenuList");
    // The menu hands its keyboard focus to the list: arrows pick a row, Return opens it.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->installEventFilter(self);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!m_listName.isEmpty())
        m_list->setAccessibleName(m_listName);
    for (QListWidgetItem* item : std::as_const(m_waiting))
        m_list->addItem(item);
    // The list owns the rows now, so they are forgotten here, not deleted.
    m_waiting.clear();
    // Styled before its rows are first laid out: laid out unstyled, they keep the plain height.
    m_list->ensurePolished();
    connect(m_list, &QListWidget::itemClicked, self, [self](QListWidgetItem*) { self->trigger(); });
    self->setDefaultWidget(m_list);
    // The menu took the entry without a widget: added again, it shows the list.
    if (m_menu->actions().contains(self)) {
        // addAction() appends, so the entry ends up last among the menu's actions.
        m_menu->removeAction(self);
        m_menu->addAction(self);
    }
    return m_list;
}

void ListWidgetAction::trigger()
{
    // The current row may be one nobody picked, so it must be selected too. The menu and this
    // action have to outlive the signal, as m_menu is used after it.
    QListWidgetItem* item = m_list->currentItem();
    if (!m_list->isVisible() || !item || !item->isSelected())
        return;
    emit m_menu->ToTriggered(item);
    m_menu->hide();
}

bool ListWidgetAction::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list)
        return QWidgetAction::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            trigger();
            return true;
        }
        // The view makes its first row current, unpicked, as it takes the focus: the first
        // arrow picks the first or the last row rather than moving past it.
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && m_list->count() > 0 && m_list->selectedItems().isEmpty()) {
            m_list->setCurrentRow(key == Qt::Key_Down ? 0 : m_list->count() - 1);
            return true;
        }
    }
    return QWidgetAction::eventFilter(watched, event);
}

void ListWidgetAction::setListName(const QString& name)
{
    m_listName = name;
    setText(name);
    if (m_list)
        m_list->setAccessibleName(name);
}

QListWidgetItem* ListWidgetAction::makeItem(const QString& text)
{
    auto* item = new QListWidgetItem(GuiUtil::icon(":/img/title/fileIcon.png"), text);
    // layoutRows() may shorten the visible text, so the tool tip keeps the full text, from which
    // each layout measures again.
    item->setData(Qt::ToolTipRole, text);
    return item;
}

QListWidgetItem* ListWidgetAction::addItem(const QString& text)
{
    QListWidgetItem* item = makeItem(text);
    if (m_list)
        m_list->addItem(item);
    else
        m_waiting.append(item);
    return item;
}

QListWidgetItem* ListWidgetAction::insertItem(int index, const QString& text)
{
    QListWidgetItem* item = makeItem(text);
    // QList needs an index in range: 9 with 3 rows waiting becomes 3.
    if (m_list)
        m_list->insertItem(index, item);
    else
        m_waiting.insert(qBound(0, index, int(m_waiting.size())), item);
    return item;
}

void ListWidgetAction::removeItem(QListWidgetItem* item)
{
    if (m_list) {
        // takeItem() gives the row up to its caller, so it has to be deleted here.
        delete m_list->takeItem(m_list->row(item));
        return;
    }
    if (m_waiting.removeOne(item))
        delete item;
}

void ListWidgetAction::clearItems()
{
    if (!m_list) {
        qDeleteAll(m_waiting);
        m_waiting.clear();
        return;
    }
    for (int i = m_list->count() - 1; i >= 0; --i)
        delete m_list->takeItem(i);
}

void ListWidgetAction::setListSizeLimits(int baseWidth, int maxListHeight, int minTextWidth, int maxTextWidth)
{
    m_baseWidth = baseWidth;
    m_maxListHeight = maxListHeight;
    m_minTextWidth = minTextWidth;
    m_maxTextWidth = maxTextWidth;
}

void ListWidgetAction::layoutRows()
{
    list();
    // Each opening starts with no row picked: the first arrow key picks one.
    m_list->setCurrentRow(-1);
    m_list->clearSelection();
    const QFontMetrics fm(m_list->font());
    int total = 0;
    int w = m_minTextWidth;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        // Rows are counted at 34 pixels, not measured, so the list's style has to give them that
        // height.
        total += kRowHeight;
        const QString full = item->data(Qt::ToolTipRole).toString();
        const int tw = qMax(fm.boundingRect(full).width(), kMinRowTextWidth);
        if (tw > m_maxTextWidth) {
            item->setText(fm.elidedText(full, Qt::ElideMiddle, m_maxTextWidth));
            w = m_maxTextWidth;
        } else {
            item->setText(full);
            w = qMax(w, tw);
        }
    }
    const bool fits = total < m_maxListHeight;
    // With a base width of 300, text limits of 100 and 250 and five rows, the widest 220, the list
    // is 300 - 250 + 20 + 220 = 290 wide and 170 high, and the menu 306 by 186. Twelve rows need
    // 408, so under a height limit of 400 the list stays at 400 and scrolls.
    m_list->setFixedSize(m_baseWidth - m_maxTextWidth + 20 + w, fits ? total : m_maxListHeight);
    m_menu->setFixedSize(m_list->size() + (fits ? QSize(16, 16) : QSize(10, 16)));
}
