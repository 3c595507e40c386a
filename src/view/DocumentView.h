#pragma once

// Skeleton of the page view; replaced by the full view.

#include "app/NotifyMessage.h"
#include "dunmoor/IDocumentView.h"
#include "view/ItemViewEventHandle.h"

#include <QSharedPointer>

class DocBusinessController;
class PageItem;

class DocumentView final : public IDocumentView, public NotifyMessage, public ItemViewEventHandle {
    Q_OBJECT
public:
    explicit DocumentView(QSharedPointer<DocBusinessController> controller, QWidget* parent = nullptr);
    ~DocumentView() override;

    int pageCount() const override { return 0; }
    QPair<int, int> visiblePageRange() const override { return {-1, -1}; }
    int currentPage() const override { return 0; }
    IPage* enginePage(int) const override { return nullptr; }
    void setPagesVisible(bool) override {}
    AbstractPageItem* pageItem(int) const override { return nullptr; }
    double scale() const override { return 1.0; }
    QRectF visibleSceneRect() const override { return {}; }
    QList<AbstractPageItem*> pageItems() const override { return {}; }
    void setViewFlag() override {}
    void clearViewFlag() override {}
    QSizeF pageSize(int) const override { return {}; }
    void notify(ovd::MessageType, QSharedPointer<ovd::NotifyMsg>&) override {}

    // Qt's QGraphicsView handlers share names with the input interface.
    using IDocumentView::keyPressEvent;
    using IDocumentView::mouseMoveEvent;
    using IDocumentView::contextMenuEvent;

private:
    QSharedPointer<DocBusinessController> m_controller;
};
