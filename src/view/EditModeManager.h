#pragma once

// Interaction mode 2: page content editing. Every paragraph of a visible page becomes a text
// block once the worker has parsed the page; presses, rubber bands and keys decide which blocks
// are selected and which page item answers the block commands of the ribbon and panel.

#include "app/ModeType.h"
#include "view/PDFModeBase.h"
#include "view/PageEditParts.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <utility>

class IPageObject;
class PageItem;
class PageTextBlock;
class QGraphicsItem;

class EditModeManager final : public PDFModeBase {
    Q_OBJECT
public:
    enum AnalyseType { AnalyseImages = 0, RefreshImages = 1 };

    explicit EditModeManager(DocBusinessController* controller, QObject* parent = nullptr);
    ~EditModeManager() override;

    void setOperateType(int operateType) override;
    void enterMode() override;
    void leaveMode() override;
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    bool isActive() const { return m_active; }
    // The prepared picture the next click places while the operate type is 3. The mode owns the
    // file: one it drops unplaced (another picture, another operate type, leaving, Escape, the
    // document going) is removed. take...() hands it to the placing.
    QString pendingImagePath() const { return m_pendingImagePath; }
    void setPendingImagePath(const QString& path);
    QString takePendingImagePath() { return std::exchange(m_pendingImagePath, {}); }

    // Pages whose text must be parsed again when the mode is left.
    void addPagesToReparse(const QList<int>& pages);
    QList<int> pagesToReparse() const { return m_pagesToReparse; }
    QList<int> parsingPages() const { return m_parsingPages; }
    QList<int> parsedPages() const { return m_parsedPages; }
    QList<int> addedTextPages() const { return m_addedTextPages; }
    // Answers of the paragraph and image analysis of a page.
    void createCellItems(int pageIndex);
    void createImageItems(int pageIndex, const QList<IPageObject*>& images);
    void reparsePages(const QList<int>& pages) override { addPagesToReparse(pages); }
    void paragraphsParsed(int pageIndex) override { createCellItems(pageIndex); }
    void imagesAnalysed(int pageIndex, const QList<IPageObject*>& images) override
    {
        createImageItems(pageIndex, images);
    }
    // A new empty paragraph and its block at a viewport point of the page, editing at once.
    QSharedPointer<PageTextBlock> addTextAt(PageItem* pageItem, const QPoint& viewPoint);
    // A click on text that no block offers: a tip says why when the engine knows (a Type 3 font).
    void explainUneditableText(PageItem* pageItem, const QPoint& viewPoint);
    void connectPageItem(PageItem* pageItem, bool connect);

    bool itemMousePressEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseMoveEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseReleaseEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseDoubleClickEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool pageMouseMoveEvent(PageItem* page, QMouseEvent* event) override;
    bool pageMouseReleaseEvent(PageItem* page, QMouseEvent* event) override;
    bool viewMouseMoveEvent(QMouseEvent* event) override;
    bool pageDragEvent(PageItem* page, const QPointF& pressPoint, const QPointF& currentPoint) override;
    void keyPressEvent(QKeyEvent* event) override;

signals:
    void parseParagraph(int pageIndex);
    void signalAnalyseImage(int pageIndex);
    // An edit the page cannot take; `text` tells the user why.
    void editRefused(const QString& text);

public slots:
    void slotImageHide(ModeType mode, int operateType);

private slots:
    void analyseVisibleItem();
    // The image refresh after the view settled, tried again a little later while a render
    // holds the engine.
    void refreshImagesWhenIdle();
    void onSelectItems(PageItem* pageItem);
    void onDeleteItems(PageItem* pageItem);
    void onMoveItems(PageItem* pageItem, float dx, float dy);
    void onCurrentPageChanged(int pageIndex);

private:
    void analysePage(int pageIndex);
    void undoOperateType(int operateType);
    void dropPageItems(int pageIndex, bool images);
    void textDragSelect(QMouseEvent* event);
    void selectInRect(PageItem* pageItem, const QPointF& from, const QPointF& to);
    void announceDistribute(PageItem* pageItem);
    // A PageEditParts::BlockCommand on the page's blocks selected as wholes, pushed on the document's stack.
    void pushBlockCommand(PageItem* pageItem, PageEditParts::BlockCommand command, double a = 0, double b = 0);
    PageItem* activePageItem() const;
    bool refuseDamagedPage(PageItem* pageItem);
    bool pasteAsNewBlock();
    void dropPendingImage();

    bool m_active = false;
    QList<int> m_parsingPages;
    QList<int> m_parsedPages;
    QList<int> m_addedTextPages;
    bool m_itemPressed = false;
    QGraphicsItem* m_pressedItem = nullptr;
    bool m_structureChange = false;
    QPointF m_pressPoint;
    QList<int> m_pagesToReparse;
    QString m_pendingImagePath;
};
