#pragma once

#include "app/UndoCommand.h"

#include <QList>
#include <QMap>
#include <QPointer>

class DocBusinessController;
class IDocument;
class IPageHandler;
class PDFDocument;

// Base of the page move and remove commands: the saved page objects and a one-page source of
// placeholder pages, both made before anything changes so that putting pages back cannot fail
// half-way.
class PageStructureCommand : public UndoCommand {
    Q_OBJECT

public:
    ~PageStructureCommand() override;
    // False when the pages could not be saved; such a command must not be pushed.
    bool isValid() const { return m_placeholders != nullptr; }

protected:
    PageStructureCommand(DocBusinessController* controller, const QList<int>& pages, QUndoCommand* parent);
    // Takes the pages at `descending` out of the engine document. On a refusal those already out
    // go back, nothing has changed and false is returned.
    bool takeOut(const QList<int>& descending);
    // Puts the saved content of pages `saved` back at indexes `at`, `at` + 1, ... in the engine
    // document, in one insert; false, with nothing put in, when the engine refused.
    bool putBack(int at, const QList<int>& saved);
    // Puts each saved page back at its own index, `pages` ascending, neighbours together; on a
    // refusal those already back go out again and false is returned.
    bool putBackAtOwnIndexes(const QList<int>& pages);
    // The wrappers of `count` pages the engine document holds from `at` on.
    void wrapPutBack(int at, int count);
    void wrapPutBackAtOwnIndexes(const QList<int>& pages);
    void notify(const QList<int>& pages, quint32 type, int status, const QList<int>& targets = {});
    // A change the engine refused or did not take as asked: the document is as it was, the user
    // is told, and the command leaves the undo stack.
    void failed(const QString& text);

    // Null once the document's tab is gone.
    PDFDocument* pdfDocument() const;

    QPointer<DocBusinessController> m_controller;
    QMap<int, IPageHandler*> m_handlers;
    IDocument* m_placeholders = nullptr;
};

class PageMoveCommand final : public PageStructureCommand {
    Q_OBJECT

public:
    PageMoveCommand(DocBusinessController* controller, int target, const QList<int>& pages,
                    QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    int m_target;
    QList<int> m_pages;
    QList<int> m_positions;
};

class PageRemoveCommand final : public PageStructureCommand {
    Q_OBJECT

public:
    PageRemoveCommand(DocBusinessController* controller, const QList<int>& pages, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    QList<int> m_pages;
};

class PageRotateCommand final : public UndoCommand {
    Q_OBJECT

public:
    // direction: 1 anticlockwise (a left turn), 2 clockwise
    PageRotateCommand(DocBusinessController* controller, const QList<int>& pages, int direction,
                      QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    // False, with every page as it was, when a page did not take its turn.
    bool turn(bool clockwise);
    PDFDocument* pdfDocument() const;

    QPointer<DocBusinessController> m_controller;
    QList<int> m_pages;
    int m_direction;
};
