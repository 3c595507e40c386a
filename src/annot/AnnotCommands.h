#pragma once

// Undo commands of annotation changes. A command never keeps a page item or an engine
// annotation pointer: it finds the page again by its engine page handle (stable across page
// moves, removal and restore) and the annotation by its handle each time it runs, and does
// nothing when either is gone.

#include "app/UndoCommand.h"
#include "engine/AnnotData.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>

#include <utility>

class DocBusinessController;
class IAnnot;
class PageItem;

class AnnotCreateCommand : public UndoCommand {
    Q_OBJECT
public:
    AnnotCreateCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, QUndoCommand* parent = nullptr,
                       bool executeOnPush = false, bool create = false, bool pasteCopy = false);
    ~AnnotCreateCommand() override;

    QSharedPointer<ovd::AnnotData> record() const { return m_record; }

protected:
    void onRedo() override;
    void onUndo() override;

    void createInEngine(const QSharedPointer<ovd::AnnotData>& record);
    void insertCopyInEngine(const QSharedPointer<ovd::AnnotData>& record);

    // Brings the record's page index and engine page up to date; false when the page is gone.
    bool resolvePage();
    // The engine annotation of the record on its page, or null.
    IAnnot* findAnnot();
    PageItem* pageItem() const;
    // The page item's current rectangle, or the one taken at construction when it has none.
    QRectF pageRect() const;
    void stampDate(IAnnot* annot, const QDateTime& date);
    void repaint();
    void announce();
    void announceDelete();
    void renewBubble();
    void releaseFromModes();
    void removeItem();

    QPointer<DocBusinessController> m_controller;
    QSharedPointer<ovd::AnnotData> m_record;
    uint64_t m_pageHandle = 0;
    QRectF m_pageRect;
    QDateTime m_oldDate;
    QDateTime m_newDate;
};

class AnnotDeleteCommand final : public AnnotCreateCommand {
    Q_OBJECT
public:
    AnnotDeleteCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;
};

class AnnotColorCommand final : public AnnotCreateCommand {
    Q_OBJECT
public:
    AnnotColorCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, bool stroke,
                      QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    void apply(const QColor& colour, bool fillAbsent, const QDateTime& date);

    bool m_stroke;
    QColor m_oldColor;
    QColor m_newColor;
    bool m_oldFillAbsent = false;
    bool m_newFillAbsent = false;
};

class AnnotOpacityCommand final : public AnnotCreateCommand {
    Q_OBJECT
public:
    AnnotOpacityCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    void apply(float opacity, const QDateTime& date);

    float m_oldOpacity = 1.0F;
    float m_newOpacity = 1.0F;
};

class AnnotWidthCommand final : public AnnotCreateCommand {
    Q_OBJECT
public:
    AnnotWidthCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    void apply(int width, const QDateTime& date);

    int m_oldWidth = 1;
    int m_newWidth = 1;
};

// Flags: 0x20 contents, 0x40 author, 0x80 subject; the first set one in that order decides.
class AnnotWordCommand final : public AnnotCreateCommand {
    Q_OBJECT
public:
    AnnotWordCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, quint8 flags,
                     QUndoCommand* parent = nullptr);

    // Typing in one note is one step: consecutive contents edits of the same annotation merge.
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

protected:
    void onRedo() override;
    void onUndo() override;

private:
    void apply(const QString& text, const QDateTime& date);

    quint8 m_flags;
    QString m_oldText;
    QString m_newText;
};

class AnnotResizeCommand final : public AnnotCreateCommand {
    Q_OBJECT
public:
    AnnotResizeCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, bool popup,
                       QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    void movePopupWith(IAnnot* annot, float dx, float dy);
    void apply(const QList<std::pair<float, float>>& points, const QPointF& topLeft, const QSizeF& size,
               const QDateTime& date);

    QList<std::pair<float, float>> m_oldPoints;
    QList<std::pair<float, float>> m_newPoints;
    QPointF m_oldTopLeft;
    QPointF m_newTopLeft;
    QSizeF m_oldSize;
    QSizeF m_newSize;
    bool m_popup;
};

// Children run in the order they were added, for undo too; the group owns them.
class AnnotGroupCommand final : public UndoCommand {
    Q_OBJECT
public:
    explicit AnnotGroupCommand(QUndoCommand* parent = nullptr);
    ~AnnotGroupCommand() override;

    void addCommand(UndoCommand* child);
    int childCount() const { return int(m_children.size()); }

protected:
    void onRedo() override;
    void onUndo() override;

private:
    QList<UndoCommand*> m_children;
};
