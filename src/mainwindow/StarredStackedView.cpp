#include "mainwindow/StarredStackedView.h"

#include "mainwindow/FileListEmptyPage.h"
#include "mainwindow/HomePage.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

StarredStackedView::StarredStackedView(HomePage* homePage, QWidget* parent) : QWidget(parent), m_homePage(homePage)
{
    setObjectName(QStringLiteral("StarredStackedView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(createEmptyPage());
    m_stack->addWidget(new QWidget(m_stack));
    layout->addWidget(m_stack);
}

QWidget* StarredStackedView::createEmptyPage()
{
    auto* fill = new QPushButton(tr("Star from Recent"));
    fill->setObjectName(QStringLiteral("fillBtn"));
    fill->setFixedSize(153, 36);
    connect(fill, &QPushButton::clicked, this, [this] { m_homePage->showRecentPage(); });
    return createFileListEmptyPage(this, tr("No starred files yet"), tr("All files you star will appear here"), 28,
                                   fill);
}

int StarredStackedView::currentStackPage() const
{
    return m_stack->currentIndex();
}

void StarredStackedView::refresh()
{
    m_stack->setCurrentIndex(m_rows.isEmpty() ? 0 : 1);
}

void StarredStackedView::removeCloudItems()
{
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (!m_rows.at(i).fileId.isEmpty())
            m_rows.removeAt(i);
    }
    refresh();
}

void StarredStackedView::onUpdateHisList(CloudFilePropInfos rows)
{
    for (const CloudFilePropInfo& row : std::as_const(rows)) {
        if (row.starred)
            m_rows.append(row);
    }
    refresh();
}
