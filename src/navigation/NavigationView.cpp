/*
 * Fills a stack with the panels of a document and shows one of them, or hides the whole pane, when
 * the navigation bar signals a page. Requests take the way through the bar: selectNaviPage() and
 * the panels' hide signals call it, it updates its buttons and emits, and onSwitchNaviView()
 * switches the stack, so buttons and pane stay in step. The panels are children of the stack and
 * held by shared pointers as well, which is why the destructor has to detach them.
 */
#include "navigation/NavigationView.h"

#include "navigation/BookmarkView.h"
#include "navigation/CommentList.h"
#include "navigation/NavigationBar.h"
#include "navigation/ThumbnailView.h"

#include <QHBoxLayout>
#include <QStackedWidget>

NavigationView::NavigationView(const QSharedPointer<DocBusinessController>& controller, NavigationBar* bar,
                               QWidget* parent)
    : QFrame(parent), m_controller(controller), m_naviBar(bar)
{
    // Creates the stack that serves as parent for the panels below.
    setupUi();
    m_bookmarkView = QSharedPointer<BookmarkView>(new BookmarkView(m_controller, m_stackedWidget));
    m_thumbnailView = QSharedPointer<ThumbnailView>(new ThumbnailView(m_controller, m_stackedWidget));
    m_annexPage = new QWidget(m_stackedWidget);
    m_commentList = QSharedPointer<CommentList>(new CommentList(m_controller, m_stackedWidget));
    m_layoutPage = new QWidget(m_stackedWidget);
    m_pages.insert(PdfCommon::NaviBookmark, m_bookmarkView.data());
    m_pages.insert(PdfCommon::NaviThumbnail, m_thumbnailView.data());
    m_pages.insert(PdfCommon::NaviAnnex, m_annexPage);
    m_pages.insert(PdfCommon::NaviComment, m_commentList.data());
    m_pages.insert(PdfCommon::NaviLayout, m_layoutPage);
    // Two blank pages from setupUi() come first, so stack indexes are not page numbers: the
    // bookmarks are page 1 but sit at index 2. Switching therefore goes by widget.
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        m_stackedWidget->addWidget(it.value());
    m_currentPage = PdfCommon::NaviBookmark;
    m_stackedWidget->setCurrentWidget(m_bookmarkView.data());
    if (m_naviBar) {
        connect(m_naviBar, &NavigationBar::toSwitchNaviView, this, &NavigationView::onSwitchNaviView);
        connect(m_thumbnailView.data(), &ThumbnailView::toHideNaviView, m_naviBar, &NavigationBar::slotHideNavi);
        connect(m_bookmarkView.data(), &BookmarkView::toHideNaviView, m_naviBar, &NavigationBar::slotHideNavi);
        connect(m_commentList.data(), &CommentList::toHideNaviView, m_naviBar, &NavigationBar::slotHideNavi);
    }
}

NavigationView::~NavigationView()
{
    // The stack does not own the shared panels: take them out before it deletes its children.
    for (QWidget* page : {static_cast<QWidget*>(m_bookmarkView.data()), static_cast<QWidget*>(m_thumbnailView.data()),
                          static_cast<QWidget*>(m_commentList.data())}) {
        if (page) {
            // removeWidget() leaves the stack as the parent, so the parent has to be cleared as
            // well.
            m_stackedWidget->removeWidget(page);
            page->setParent(nullptr);
        }
    }
}

void NavigationView::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("NavigationView"));
    setWindowTitle(QStringLiteral("Form"));
    resize(240, 560);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(1);
    layout->setContentsMargins(0, 1, 0, 1);
    m_stackedWidget = new QStackedWidget(this);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("page"));
    m_stackedWidget->addWidget(page);
    auto* page2 = new QWidget();
    page2->setObjectName(QStringLiteral("page_2"));
    m_stackedWidget->addWidget(page2);
    layout->addWidget(m_stackedWidget);
}

void NavigationView::selectNaviPage(int page)
{
    // A number without a button makes the bar hide the pane. Without a bar the call does nothing.
    if (m_naviBar)
        m_naviBar->selectNaviPage(PdfCommon::NaviPage(page));
}

void NavigationView::onSwitchNaviView(PdfCommon::NaviPage eNaviView)
{
    m_currentPage = eNaviView;
    QWidget* page = m_pages.value(eNaviView, nullptr);
    if (page) {
        m_stackedWidget->setCurrentWidget(page);
        show();
    } else {
        // The stack keeps its last widget while the pane is hidden.
        hide();
    }
}
