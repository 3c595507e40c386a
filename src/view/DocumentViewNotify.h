#pragma once

#include "app/NotifyMessage.h"

#include <QEvent>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRectF>
#include <QSet>

class DocumentView;

// The page view's side of its document's message bus: applies the page-structure messages
// (pages inserted, removed, moved, rotated, reloaded, cropped, an area redrawn) to the view's page
// items and images, and sends the view's own messages and render requests. Joins the bus when
// made and leaves it when destroyed; owned by its view; GUI thread only.
class DocumentViewNotify final : public QObject, public NotifyMessage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentViewNotify)
public:
    explicit DocumentViewNotify(DocumentView& view);
    ~DocumentViewNotify() override;

    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;
    // Nothing without a controller or a bus; direct: see MessageCenter::sendMessage.
    void sendNotify(const QList<int>& pages, quint32 type, bool direct, int status, const QList<int>& targets = {});
    // The area of a page is redrawn: by this view at the next turn of the event loop, and 10 ms
    // later the bus hears of it (the view's own listener then draws only what changed since).
    // Pages out of range are ignored.
    void requestRenderRect(int pageIndex, const QRectF& rect);
    // Drops the page's images that an edit made stale (other zooms, thumbnails).
    void dropStalePageImages(int pageIndex);
    // The engine page is read anew; notify: the bus hears of it.
    void reloadPage(int pageIndex, bool notify);

signals:
    void triggerRenderView(int pageIndex, QRectF rect);

protected:
    void customEvent(QEvent* event) override;

public slots:
    void onTriggerRenderView(int pageIndex, QRectF rect);
    void onPageChanged(int pageIndex);

private:
    void refreshPage(int index, const QPair<int, int>& visible);
    void keepCurrentPage();
    void refreshRange(int first, int last, const QPair<int, int>& visible);
    void onPagesRestored(const ovd::NotifyMsg& msg, const QPair<int, int>& visible);
    void onPagesRemoved(const ovd::NotifyMsg& msg, const QPair<int, int>& visible);
    void onPagesMoved(const ovd::NotifyMsg& msg, const QPair<int, int>& visible);
    void onPagesRotated(const ovd::NotifyMsg& msg, const QPair<int, int>& visible);
    void onPageRectRefresh(const ovd::NotifyMsg& msg, const QPair<int, int>& visible);
    void drawArea(int index, const QRectF& rect, const QPair<int, int>& visible);
    void drawAskedAreas();
    static QEvent::Type drawAreasEvent();
    void reloadParsedPages(const QList<int>& pages);

    DocumentView& m_view;
    // Areas asked since the last turn of the event loop, by page: one draw for all the calls of
    // one edit.
    QHash<int, QRectF> m_askedAreas;
    bool m_drawPosted = false;
    // Requests are numbered; by page, the last one the view has drawn.
    quint64 m_lastRequest = 0;
    QHash<int, quint64> m_drawnUpTo;
    // Set while a request's message is made that the view has drawn already.
    bool m_announcingDrawn = false;
    // Messages on their way whose areas the view drew before they came.
    QSet<const ovd::NotifyMsg*> m_drawnMessages;
};
