#pragma once

#include "app/TextProperty.h"

class IParagraph;
class IParaUndoItem;
class PDFDocument;
class PDFPage;
class QString;

// The changes the text commands make to a paragraph, each into the command's undo record. The
// block showing the paragraph only lays it out again afterwards. Engine lock held.
namespace OVDEdit::ParagraphEdits {

// Typed text goes on in the paragraph's own face when the panel shows it, else in the face the
// font mapper finds for the first character.
void insertText(IParagraph* paragraph, PDFDocument* document, PDFPage* page, int index, const QString& text,
                const TextProperty& prop, IParaUndoItem* record);
void insertReturn(IParagraph* paragraph, int index, IParaUndoItem* record);
void backspace(IParagraph* paragraph, int index, IParaUndoItem* record);
void removeText(IParagraph* paragraph, int a, int b, IParaUndoItem* record);
void replaceText(IParagraph* paragraph, int a, int b, const QString& text, IParaUndoItem* record);

// Formatting of [a, b); each reports its usage event as the panel's buttons do.
void setTextColor(IParagraph* paragraph, int a, int b, uint color, IParaUndoItem* record);
void setTextFont(IParagraph* paragraph, int a, int b, int fontId, IParaUndoItem* record);
void setTextSize(IParagraph* paragraph, int a, int b, float size, IParaUndoItem* record);
void setTextBold(IParagraph* paragraph, int a, int b, IParaUndoItem* record);
void setTextItalic(IParagraph* paragraph, int a, int b, IParaUndoItem* record);
void setTextUnderline(IParagraph* paragraph, int a, int b, IParaUndoItem* record);
void setTextStrikeout(IParagraph* paragraph, int a, int b, IParaUndoItem* record);
void setTextNoScript(IParagraph* paragraph, int a, int b, IParaUndoItem* record);
void setTextSuperScript(IParagraph* paragraph, int a, int b, IParaUndoItem* record);
void setTextSubScript(IParagraph* paragraph, int a, int b, IParaUndoItem* record);
void setTextAlign(IParagraph* paragraph, int a, int b, int align, IParaUndoItem* record);

} // namespace OVDEdit::ParagraphEdits
