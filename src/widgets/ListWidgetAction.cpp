#include "widgets/ListWidgetAction.h"

#include "app/GuiUtil.h"
#include "widgets/MoreTabMenu.h"

#include <QFontMetrics>
#include <QIcon>
#include <QListWidget>

namespace {
constexpr int kRowHeight = 34;
constexpr int kMinRowTextWidth = 200;
} // namespace

ListWidgetAction::ListWidgetAction(MoreTabMenu* menu) : QWidgetAction(menu), m_menu(menu) {}

ListWidgetAction::~ListWidgetAction()
{
    qDeleteAll(m_waiting);
}

QListWidget* ListWidgetAction::list() const
{
    if (m_list)
        return m_list;
    auto* self = const_cast<ListWidgetAction*>(this);
    m_list = new QListWidget();
    m_list->setObjectName("MoreMenuList");
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!m_listName.isEmpty())
        m_list->setAccessibleName(m_listName);
    for (QListWidgetItem* item : std::as_const(m_waiting))
        m_list->addItem(item);
    m_waiting.clear();
    connect(m_list, &QListWidget::itemClicked, self, [self](QListWidgetItem*) {
        if (!self->m_list->isVisible())
            return;
        emit self->m_menu->ToTriggered(self->m_list->currentItem());
        self->m_menu->hide();
    });
    self->setDefaultWidget(m_list);
    // The menu took the entry without a widget: added again, it shows the list.
    if (m_menu->actions().contains(self)) {
        m_menu->removeAction(self);
        m_menu->addAction(self);
    }
    return m_list;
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
    if (m_list)
        m_list->insertItem(index, item);
    else
        m_waiting.insert(qBound(0, index, int(m_waiting.size())), item);
    return item;
}

void ListWidgetAction::removeItem(QListWidgetItem* item)
{
    if (m_list) {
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
    const QFontMetrics fm(m_list->font());
    int total = 0;
    int w = m_minTextWidth;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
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
    m_list->setFixedSize(m_baseWidth - m_maxTextWidth + 20 + w, fits ? total : m_maxListHeight);
    m_menu->setFixedSize(m_list->size() + (fits ? QSize(16, 16) : QSize(10, 16)));
}
