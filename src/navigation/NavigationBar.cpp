#include "navigation/NavigationBar.h"

#include <QButtonGroup>
#include <QToolButton>
#include <QVBoxLayout>

NavigationBar::NavigationBar(QWidget* parent) : QFrame(parent), m_group(new QButtonGroup(this))
{
    setFixedWidth(40);
    m_group->setExclusive(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 0);
    layout->setSpacing(8);
    const struct {
        int page;
        const char* name;
        const char* tip;
    } buttons[] = {{1, "thumbnailButton", QT_TR_NOOP("Thumbnails")},
                   {2, "bookmarkButton", QT_TR_NOOP("Bookmarks")},
                   {3, "commentButton", QT_TR_NOOP("Comments")}};
    for (const auto& entry : buttons) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(entry.name));
        button->setToolTip(tr(entry.tip));
        button->setCheckable(true);
        button->setFixedSize(28, 28);
        m_group->addButton(button, entry.page);
        layout->addWidget(button);
    }
    layout->addStretch();
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        for (QAbstractButton* other : m_group->buttons()) {
            if (m_group->id(other) != id)
                other->setChecked(false);
        }
        emit naviPageRequested(m_group->button(id)->isChecked() ? id : 0);
    });
}

QAbstractButton* NavigationBar::button(int naviPage) const
{
    return m_group->button(naviPage);
}
