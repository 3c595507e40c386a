/*
 * Declares the pane that ties the panels of one document to the navigation bar. The panels are
 * handed out as shared pointers, so a holder can keep one alive after the pane is gone; the two
 * empty pages belong to the stack alone.
 */
#pragma once

#include "navigation/NaviPage.h"

#include <QFrame>
#include <QMap>
#include <QSharedPointer>

class BookmarkView;
class CommentList;
class DocBusinessController;
class NavigationBar;
class QStackedWidget;
class ThumbnailView;

// The navigation pane of a document tab: a stack showing the bookmarks, the thumbnails or the
// comments, switched by the navigation bar.
class NavigationView final : public QFrame {
    Q_OBJECT

public:
    NavigationView(const QSharedPointer<DocBusinessController>& controller, NavigationBar* bar,
                   QWidget* parent = nullptr);
    ~NavigationView() override;

    // The page last switched to; 0 after hiding.
    int currentNaviPage() const { return m_currentPage; }
    // Goes through the bar, so its buttons follow.
    void selectNaviPage(int page);

    QSharedPointer<BookmarkView> bookmarkView() const { return m_bookmarkView; }
    QSharedPointer<ThumbnailView> thumbnailView() const { return m_thumbnailView; }
    QSharedPointer<CommentList> commentList() const { return m_commentList; }
    QWidget* pageWidget(int page) const { return m_pages.value(PdfCommon::NaviPage(page), nullptr); }
    QStackedWidget* stackedWidget() const { return m_stackedWidget; }

public slots:
    // Called directly, this switches the pane but leaves the bar's buttons as they were.
    void onSwitchNaviView(PdfCommon::NaviPage eNaviView);

private:
    void setupUi();

    QStackedWidget* m_stackedWidget = nullptr;
    QSharedPointer<DocBusinessController> m_controller;
    // Not owned, and may be null.
    NavigationBar* m_naviBar;
    // Plain pointers for lookup; they own nothing.
    QMap<PdfCommon::NaviPage, QWidget*> m_pages;
    QSharedPointer<BookmarkView> m_bookmarkView;
    QSharedPointer<ThumbnailView> m_thumbnailView;
    QWidget* m_annexPage = nullptr;
    QWidget* m_layoutPage = nullptr;
    QSharedPointer<CommentList> m_commentList;
    int m_currentPage = PdfCommon::NaviBookmark;
};
