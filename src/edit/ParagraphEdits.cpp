/*
 * Applies one text edit to an engine paragraph: typing, a line break, deletion, replacement or
 * formatting. The functions keep no state of their own; each checks its arguments, makes at most
 * one changing call on the paragraph and passes the caller's undo record along with it. With a
 * null paragraph none of them changes anything. Formatting functions send their usage event before
 * the range and the paragraph are checked, so an event can go out for a call that changes nothing.
 */
#include "edit/ParagraphEdits.h"

#include "app/GaDealer.h"
#include "engine/PDFBase.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"

#include "ravelith/IEditing.h"
#include "ravelith/IFontMapper.h"
#include "ravelith/Ravelith.h"

namespace OVDEdit::ParagraphEdits {

namespace {

// Without a GaDealer instance the event is dropped and the edit goes on.
void sendTextEvent(const QString& label)
{
    if (const auto ga = GaDealer::instance())
        ga->sendEventList(QStringLiteral("Edit"), QStringLiteral("EditText"), {QStringLiteral("TextContent"), label},
                          false);
}

} // namespace

void insertText(IParagraph* paragraph, PDFDocument* document, PDFPage* page, int index, const QString& text,
                const TextProperty& prop, IParaUndoItem* record)
{
    // The empty check also protects text.at(0) below, which needs at least one character.
    if (text.isEmpty() || !paragraph)
        return;
    IFontMapper* mapper = OVD_GetFontMapper();
    IDocument* engineDocument = document ? document->engineDocument() : nullptr;
    IFont* font = nullptr;
    // The face the caret shows, unchanged in the panel, is the paragraph's own font: typing goes
    // on in it (a system face of the same name would start a new run in another font).
    IFont* own = paragraph->fontAt(index);
    // With no font at the index the name stays empty; the test of own below keeps that from
    // matching an empty prop.face.
    const std::u16string ownName = own ? own->wideFaceName() : std::u16string();
    if (own && PDFBase::familyKey(prop.face) ==
                   PDFBase::familyKey(QString::fromUtf16(ownName.data(), qsizetype(ownName.size()))))
        font = own;
    else if (mapper && page) {
        const int faceId = mapper->findFace(prop.face.toUtf8().constData(), -1);
        // The first code point, not the first UTF-16 unit: half a surrogate pair finds no font.
        const char32_t first = text.at(0).isHighSurrogate() && text.size() > 1
                                   ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                                   : char32_t(text.at(0).unicode());
        // The first code point picks one font for the whole text: the units D83D DE00 followed by
        // "a" give 1F600, and the "a" is passed with the font found for it.
        font = mapper->fontForChar(engineDocument, paragraph, first, index, faceId);
    }
    // The font is still null here when the paragraph's own did not match and the mapper or page is
    // missing; the text is inserted all the same.
    paragraph->insertText(index, font, prop.size, prop.fontColor, text.toUtf8().constData(), prop.style,
                          prop.decoration, prop.script, record);
}

void insertReturn(IParagraph* paragraph, int index, IParaUndoItem* record)
{
    // A return is an ordinary insertion of "\n" with a null font and zero for size, colour and
    // style.
    if (index >= 0 && paragraph)
        paragraph->insertText(index, nullptr, 0, 0, "\n", 0, 0, 0, record);
}

void backspace(IParagraph* paragraph, int index, IParaUndoItem* record)
{
    if (index >= 0 && paragraph)
        paragraph->backspace(index, record);
}

void removeText(IParagraph* paragraph, int a, int b, IParaUndoItem* record)
{
    // A negative end collapses the range onto its start: (5, -1) is passed on as (5, 5).
    if (a >= 0 && paragraph)
        paragraph->removeText(a, b < 0 ? a : b, record);
}

void replaceText(IParagraph* paragraph, int a, int b, const QString& text, IParaUndoItem* record)
{
    // The UTF-16 buffer belongs to text and is only borrowed for this call. Empty text is passed
    // on too.
    if (paragraph)
        paragraph->replaceText(a, b, reinterpret_cast<const char16_t*>(text.utf16()), nullptr, record);
}

// Label must be a string literal, as QStringLiteral requires; an empty one has a zero first
// character and sends no event. Call is pasted behind the paragraph pointer, so it has to use the
// parameter names a, b and record.
#define OVD_FORMAT_OP(Name, Label, Call)                                                                               \
    void Name(IParagraph* paragraph, int a, int b, IParaUndoItem* record)                                              \
    {                                                                                                                  \
        if (Label[0])                                                                                                  \
            sendTextEvent(QStringLiteral(Label));                                                                      \
        if (a >= 0 && b >= 0 && paragraph)                                                                             \
            paragraph->Call;                                                                                           \
    }

// The first four pass only the range and the record, with no on or off value. The script
// operations share setScript and differ in its third argument.
OVD_FORMAT_OP(setTextBold, "Bold", setBold(a, b, record))
OVD_FORMAT_OP(setTextItalic, "Italics", setItalic(a, b, record))
OVD_FORMAT_OP(setTextUnderline, "Underline", setUnderline(a, b, record))
OVD_FORMAT_OP(setTextStrikeout, "Strikethrough", setStrikeout(a, b, record))
OVD_FORMAT_OP(setTextNoScript, "", setScript(a, b, 0, record))
OVD_FORMAT_OP(setTextSuperScript, "", setScript(a, b, 1, record))
OVD_FORMAT_OP(setTextSubScript, "", setScript(a, b, 2, record))
#undef OVD_FORMAT_OP

void setTextColor(IParagraph* paragraph, int a, int b, uint color, IParaUndoItem* record)
{
    sendTextEvent(QStringLiteral("FontColor"));
    if (a >= 0 && b >= 0 && paragraph)
        paragraph->setColor(a, b, color, record);
}

void setTextFont(IParagraph* paragraph, int a, int b, int fontId, IParaUndoItem* record)
{
    sendTextEvent(QStringLiteral("FontType"));
    if (a >= 0 && b >= 0 && paragraph)
        paragraph->setFont(a, b, fontId, record);
}

void setTextSize(IParagraph* paragraph, int a, int b, float size, IParaUndoItem* record)
{
    sendTextEvent(QStringLiteral("FontSize"));
    // The size is changed only if the paragraph has a font at the start of the range.
    if (a >= 0 && b >= 0 && paragraph && paragraph->fontAt(a))
        paragraph->setFontSize(a, b, size, record);
}

void setTextAlign(IParagraph* paragraph, int a, int b, int align, IParaUndoItem* record)
{
    sendTextEvent(QStringLiteral("Alignment"));
    // Only the paragraph is checked, so a negative a or b still reaches setAlignment, unlike in
    // the other formatting functions.
    if (paragraph)
        paragraph->setAlignment(a, b, align, record);
}

} // namespace OVDEdit::ParagraphEdits
