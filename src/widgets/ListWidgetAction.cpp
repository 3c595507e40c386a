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

ListWidgetAction::ListWidgetAction(MoreTabMenu* menu) : QWidgetAction(menu), m_menu(menu)
{
    m_list = new QListWidget();
    m_list->setObjectName("MoreMenuList");
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDefaultWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem*) {
        if (!m_list->isVisible())
            return;
        emit m_menu->ToTriggered(m_list->currentItem());
        m_menu->hide();
    });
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
    m_list->addItem(item);
    return item;
}

QListWidgetItem* ListWidgetAction::insertItem(int index, const QString& text)
{
    QListWidgetItem* item = makeItem(text);
    m_list->insertItem(index, item);
    return item;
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
