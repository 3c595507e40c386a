#pragma once
// Undo commands of the text inside a text box. Each makes its change in its constructor through
// the text box item's paragraph operations, recorded in an engine paragraph-undo record; undo
// and redo hand that record to the box's engine annotation. A command keeps the record of the
// box (page index and annotation handle), never the item: the item and the annotation are found
// again each time it runs, and a missing one only skips the parts that need it.

#include "app/TextProperty.h"
#include "app/UndoCommand.h"
#include "engine/AnnotData.h"

#include <QPointer>
#include <QRectF>
#include <QSharedPointer>

#include <functional>

class DocBusinessController;
class IAnnot;
class IParaUndoItem;
class TextBoxItem;

namespace TextBox {

// How a run leaves the item's text selection.
enum class Selection { Unchanged, RangeAfterEdit, CaretAfterEdit, StartEnd, PositionNone };

class TextBoxCommand : public UndoCommand {
    Q_OBJECT
public:
    ~TextBoxCommand() override;
    IParaUndoItem* record() const { return m_undoRecord; }

protected:
    struct Traits {
        const char* name;
        int kind;
        bool refresh;
        Selection afterRedo;
        Selection afterUndo;
    };
    TextBoxCommand(TextBoxItem* item, const Traits& traits, int start, int end);
    // Constructor body: takes the engine mutex, records the change, refreshes and repaints.
    void apply(TextBoxItem* item, const std::function<void(TextBoxItem*, IParaUndoItem*)>& operation);
    void onRedo() override;
    void onUndo() override;
    TextBoxItem* item() const;
    IAnnot* annot() const;
    void select(TextBoxItem* item, Selection how) const;
    void repaint(TextBoxItem* item) const;
    void run(bool backwards);

    Traits m_traits;
    QPointer<DocBusinessController> m_controller;
    QSharedPointer<ovd::AnnotData> m_box;
    QRectF m_refreshRect;
    IParaUndoItem* m_undoRecord = nullptr;
    int m_start;
    int m_end;
    bool m_repaintPage = false;
};

class SetFontColorCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetFontColorCommand(int start, int end, uint colour, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class SetFontCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetFontCommand(int start, int end, int fontId, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class SetFontSizeCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetFontSizeCommand(int start, int end, float size, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class SetTextAlignCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetTextAlignCommand(int position, int alignment, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class SetTextBoldCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetTextBoldCommand(int start, int end, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class SetTextItalicCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetTextItalicCommand(int start, int end, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class SetTextUnderlineCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetTextUnderlineCommand(int start, int end, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class SetTextStrikeoutCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetTextStrikeoutCommand(int start, int end, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class SetTextSuperScriptCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetTextSuperScriptCommand(int start, int end, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class SetTextSubScriptCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetTextSubScriptCommand(int start, int end, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class SetTextNoScriptCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    SetTextNoScriptCommand(int start, int end, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class TextBackspaceCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    TextBackspaceCommand(int position, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class TextRemoveCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    TextRemoveCommand(int start, int end, TextBoxItem* item, QUndoCommand* parent = nullptr);
};
class TextInsertCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    TextInsertCommand(int position, const QString& text, const TextProperty& style, TextBoxItem* item,
                      QUndoCommand* parent = nullptr);
    int position() const { return m_start; }

private:
    QString m_text;
    TextProperty m_style;
};
class TextInsertReturnCommand final : public TextBoxCommand {
    Q_OBJECT
public:
    TextInsertReturnCommand(int position, TextBoxItem* item, QUndoCommand* parent = nullptr);
};

} // namespace TextBox
