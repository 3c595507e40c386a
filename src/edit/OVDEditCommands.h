#pragma once

#include "app/TextProperty.h"
#include "app/UndoCommand.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>
#include <QWeakPointer>

class DocBusinessController;
class DocumentView;
class EditCellItem;
class ILayout;
class IParagraph;
class IParaUndoItem;
class PageItem;
class PDFPage;

namespace OVDEdit {

// How a command finds its paragraph and block again: the page by its engine handle, the
// paragraph by its id, the block only while its life token lives. A block that is gone (edit
// mode left, page reloaded or cropped) never stops the engine step: the paragraph is changed
// all the same and the page is rendered again whole.
class BlockRef {
public:
    explicit BlockRef(EditCellItem* block);

    quint64 pageHandle() const { return m_pageHandle; }
    int paragraphId() const { return m_paragraphId; }
    DocBusinessController* controller() const;
    // The original block while it lives, null afterwards.
    EditCellItem* block() const;
    // A living block bound to the paragraph: the original or one its page item holds now.
    EditCellItem* liveBlock() const;
    // The page wrapper and its current index (-1 when the page is gone).
    PDFPage* page(int* index = nullptr) const;
    ILayout* layout() const;
    IParagraph* paragraph() const;
    DocumentView* view() const;
    PageItem* pageItem() const;

private:
    QPointer<QObject> m_controller; // the document's DocBusinessController
    quint64 m_pageHandle = 0;
    int m_paragraphId = -1;
    EditCellItem* m_block;
    QWeakPointer<bool> m_life;
};

// Single-block command that changes its paragraph once in the constructor through an engine
// record and replays that record on redo and undo.
class TextCommand : public UndoCommand {
    Q_OBJECT
public:
    ~TextCommand() override;

protected:
    enum class Step { Construct, Redo, Undo };

    TextCommand(EditCellItem* block, int kind, const char* name);
    // Constructor steps: record, change, re-layout, caret step, page messages.
    template <typename Op> void apply(Op op);
    void onRedo() override;
    void onUndo() override;
    virtual void caretStep(EditCellItem* block, Step step) = 0;
    virtual bool checksContent(Step) const { return false; }
    // Tells the paragraph's block that the paragraph changed: it lays out and repaints itself.
    void announceEdit(EditCellItem* block);

    BlockRef m_ref;
    QRectF m_area;
    IParaUndoItem* m_record = nullptr;

private:
    void applyBlock(EditCellItem* block);
    void finishStep(EditCellItem* block, Step step);
    void replay(bool redo);

    int m_kind;
    QByteArray m_name;
};

// ---- typing ------------------------------------------------------------------------------------

class TextInsertCommand final : public TextCommand {
    Q_OBJECT
public:
    TextInsertCommand(int index, const QString& text, const TextProperty& prop, EditCellItem* block,
                      QUndoCommand* parent = nullptr);
protected:
    void caretStep(EditCellItem* block, Step step) override;
    bool checksContent(Step step) const override { return step != Step::Construct; }
private:
    int m_index;
    QString m_text;
    TextProperty m_prop;
};

class TextInsertReturnCommand final : public TextCommand {
    Q_OBJECT
public:
    TextInsertReturnCommand(int index, EditCellItem* block, QUndoCommand* parent = nullptr);
protected:
    void caretStep(EditCellItem* block, Step step) override;
    bool checksContent(Step step) const override { return step != Step::Construct; }
private:
    int m_index;
};

class TextBackspaceCommand final : public TextCommand {
    Q_OBJECT
public:
    TextBackspaceCommand(int index, EditCellItem* block, QUndoCommand* parent = nullptr);
protected:
    void caretStep(EditCellItem* block, Step step) override;
    bool checksContent(Step step) const override { return step != Step::Construct; }
private:
    int m_index;
};

class TextRemoveCommand final : public TextCommand {
    Q_OBJECT
public:
    TextRemoveCommand(int start, int end, EditCellItem* block, QUndoCommand* parent = nullptr);
protected:
    void caretStep(EditCellItem* block, Step step) override;
    bool checksContent(Step) const override { return true; }
private:
    int m_start;
    int m_end;
};

class TextReplaceCommand final : public TextCommand {
    Q_OBJECT
public:
    TextReplaceCommand(int start, int end, const QString& text, EditCellItem* block, QUndoCommand* parent = nullptr);
protected:
    void caretStep(EditCellItem* block, Step step) override;
    bool checksContent(Step step) const override { return step == Step::Construct; }
private:
    int m_start;
    int m_end;
    QString m_text;
};

// ---- formatting ----------------------------------------------------------------------------------

// Formatting of a range; what the selection does afterwards depends on the member.
class FormatCommand : public TextCommand {
    Q_OBJECT
protected:
    enum class Selection { Edited, Stored, Unchanged };
    FormatCommand(int start, int end, EditCellItem* block, int kind, const char* name, Selection afterRedo,
                  Selection afterUndo);
    void caretStep(EditCellItem* block, Step step) override;
    int m_start;
    int m_end;
private:
    Selection m_afterRedo;
    Selection m_afterUndo;
};

class SetFontCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetFontCommand(int start, int end, int value, EditCellItem* block, QUndoCommand* parent = nullptr);
};

class SetFontSizeCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetFontSizeCommand(int start, int end, float value, EditCellItem* block, QUndoCommand* parent = nullptr);
};

class SetFontColorCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetFontColorCommand(int start, int end, uint value, EditCellItem* block, QUndoCommand* parent = nullptr);
};

class SetTextAlignCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetTextAlignCommand(int start, int end, int value, EditCellItem* block, QUndoCommand* parent = nullptr);
};

class SetTextBoldCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetTextBoldCommand(int start, int end, EditCellItem* block, QUndoCommand* parent = nullptr);
};

class SetTextItalicCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetTextItalicCommand(int start, int end, EditCellItem* block, QUndoCommand* parent = nullptr);
};

class SetTextUnderlineCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetTextUnderlineCommand(int start, int end, EditCellItem* block, QUndoCommand* parent = nullptr);
};

class SetTextStrikeoutCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetTextStrikeoutCommand(int start, int end, EditCellItem* block, QUndoCommand* parent = nullptr);
};

class SetTextSuperScriptCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetTextSuperScriptCommand(int start, int end, EditCellItem* block, QUndoCommand* parent = nullptr);
};

class SetTextSubScriptCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetTextSubScriptCommand(int start, int end, EditCellItem* block, QUndoCommand* parent = nullptr);
};

class SetTextNoScriptCommand final : public FormatCommand {
    Q_OBJECT
public:
    SetTextNoScriptCommand(int start, int end, EditCellItem* block, QUndoCommand* parent = nullptr);
};

// ---- blocks as wholes ----------------------------------------------------------------------------

// Commands over several blocks of one page: the per-page area bookkeeping and page messages.
class BlocksCommand : public UndoCommand {
    Q_OBJECT
protected:
    BlocksCommand(bool executeOnPush, const QList<QSharedPointer<EditCellItem>>& blocks, const char* name);
    void log(const char* step) const;
    // Adds the block's recorded and current area to its page's area.
    void noteArea(int i);
    // Renders the noted areas again (pages without a living block whole) and sends the page
    // messages; `wholePages` renders every noted page whole.
    void finishPages(bool parseMessage = true, bool wholePages = false);
    void replaceAreas();

    QList<BlockRef> m_refs;
    QList<QRectF> m_areas;
    QMap<int, QRectF> m_pageAreas;
    QByteArray m_name;
};

class ParagraphDeleteCommand final : public BlocksCommand {
    Q_OBJECT
public:
    explicit ParagraphDeleteCommand(const QList<QSharedPointer<EditCellItem>>& blocks, QUndoCommand* parent = nullptr);
    ~ParagraphDeleteCommand() override;
protected:
    void onRedo() override;
    void onUndo() override;
private:
    void panelOff();
    QList<IParaUndoItem*> m_records;
};

class ParagraphMoveCommand final : public BlocksCommand {
    Q_OBJECT
public:
    ParagraphMoveCommand(const QList<QSharedPointer<EditCellItem>>& blocks, float dx, float dy,
                         QUndoCommand* parent = nullptr);
protected:
    void onRedo() override { move(m_dx, m_dy, "onRedo"); }
    void onUndo() override { move(-m_dx, -m_dy, "onUndo"); }
private:
    void move(double dx, double dy, const char* step);
    double m_dx;
    double m_dy;
};

class ParagraphResizeCommand final : public TextCommand {
    Q_OBJECT
public:
    ParagraphResizeCommand(bool right, float delta, double topShift, EditCellItem* block, QUndoCommand* parent = nullptr);
    int side() const { return m_side; }
    double delta() const { return m_delta; }
    double topShift() const { return m_topShift; }
protected:
    void onRedo() override;
    void onUndo() override;
    void caretStep(EditCellItem*, Step) override {}
private:
    void resizeStep(bool record);
    int m_side;
    double m_delta;
    double m_topShift;
};

// Align (kinds 0-8) and distribute (0 horizontally, 1 vertically) by moving whole paragraphs.
class EditCellsAlignCommand final : public BlocksCommand {
    Q_OBJECT
public:
    EditCellsAlignCommand(const QList<QSharedPointer<EditCellItem>>& blocks, int align, QUndoCommand* parent = nullptr);
    QList<QPointF> offsets() const { return m_offsets; }
protected:
    void onRedo() override { shift(1.0, "onRedo"); }
    void onUndo() override { shift(-1.0, "onUndo"); }
private:
    void shift(double sign, const char* step);
    int m_align;
    bool m_computed = false;
    QList<QPointF> m_offsets;
};

class EditCellsDistributeCommand final : public BlocksCommand {
    Q_OBJECT
public:
    EditCellsDistributeCommand(const QList<QSharedPointer<EditCellItem>>& blocks, int distribute,
                               QUndoCommand* parent = nullptr);
    QList<QPointF> offsets() const { return m_offsets; }
protected:
    void onRedo() override { shift(1.0, "onRedo"); }
    void onUndo() override { shift(-1.0, "onUndo"); }
private:
    void shift(double sign, const char* step);
    int m_distribute;
    bool m_computed = false;
    QList<QPointF> m_offsets;
};

// Flips and turns about each block's own middle; every step is its own inverse or undone by the
// opposite turn.
class EditCellsTransformCommand : public BlocksCommand {
    Q_OBJECT
protected:
    EditCellsTransformCommand(const QList<QSharedPointer<EditCellItem>>& blocks, int kind, double angle,
                              const char* name);
    void onRedo() override { transform(false, "onRedo"); }
    void onUndo() override { transform(true, "onUndo"); }
private:
    void transform(bool inverse, const char* step);
    int m_kind; // 0 horizontal flip, 1 vertical flip, 2 rotation
    double m_angle;
};

class EditCellsHFlipCommand final : public EditCellsTransformCommand {
    Q_OBJECT
public:
    explicit EditCellsHFlipCommand(const QList<QSharedPointer<EditCellItem>>& blocks, QUndoCommand* parent = nullptr);
};

class EditCellsVFlipCommand final : public EditCellsTransformCommand {
    Q_OBJECT
public:
    explicit EditCellsVFlipCommand(const QList<QSharedPointer<EditCellItem>>& blocks, QUndoCommand* parent = nullptr);
};

class EditCellsRotateCommand final : public EditCellsTransformCommand {
    Q_OBJECT
public:
    EditCellsRotateCommand(const QList<QSharedPointer<EditCellItem>>& blocks, double angle,
                           QUndoCommand* parent = nullptr);
};

} // namespace OVDEdit
