#pragma once

#include "app/NotifyMessage.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QRectF>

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
    // The area of a page is redrawn a moment later; pages out of range are ignored.
    void requestRenderRect(int pageIndex, const QRectF& rect);
    // Drops the page's images that an edit made stale (other zooms, thumbnails).
    void dropStalePageImages(int pageIndex);
    // The engine page is read anew; notify: the bus hears of it.
    void reloadPage(int pageIndex, bool notify);

signals:
    void triggerRenderView(int pageIndex, QRectF rect);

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
    void reloadParsedPages(const QList<int>& pages);

    DocumentView& m_view;
};
