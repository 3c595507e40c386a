#include "mainwindow/RecentStackedView.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "mainwindow/FileListEmptyPage.h"
#include "mainwindow/HomePage.h"

#include <QStackedWidget>
#include <QVBoxLayout>

RecentStackedView::RecentStackedView(HomePage* homePage, QWidget* parent) : QWidget(parent), m_homePage(homePage)
{
    setObjectName(QStringLiteral("RecentStackedView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(createEmptyPage());
    m_stack->addWidget(new QWidget(m_stack));
    layout->addWidget(m_stack);
}

QWidget* RecentStackedView::createEmptyPage()
{
    return createFileListEmptyPage(this, tr("There aren't any recent files"),
                                   tr("You can open the document by dragging it into the software"), 44);
}

int RecentStackedView::currentStackPage() const
{
    return m_stack->currentIndex();
}

bool RecentStackedView::isEmpty() const
{
    return m_rows.isEmpty();
}

void RecentStackedView::refresh()
{
    m_stack->setCurrentIndex(m_rows.isEmpty() ? 0 : 1);
    m_homePage->updateClearButton();
}

void RecentStackedView::removeCloudItems()
{
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (!m_rows.at(i).fileId.isEmpty())
            m_rows.removeAt(i);
    }
    refresh();
}

void RecentStackedView::clearRecords() {}

void RecentStackedView::onUpdateHisList(CloudFilePropInfos rows)
{
    m_rows.clear();
    int left = PDFClientConfig::instance()->preferences->preferParam().Recent;
    for (const CloudFilePropInfo& row : std::as_const(rows)) {
        if (!row.inRecent)
            continue;
        m_rows.append(row);
        if (--left <= 0)
            break;
    }
    refresh();
}
