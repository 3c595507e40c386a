#pragma once

#include "engine/PageText.h"

#include <QAccessibleObject>
#include <QList>
#include <QPointer>

class DocumentView;
class PageItem;

// One page of a page view as assistive technology reads it: a text object named "Page N" over
// the page's text in reading order (characters, their boxes on screen, text by character, word,
// line and sentence, the caret of the caret navigation and the current mode's text selection),
// with the page's links as its children. The text is the view's (DocumentViewText): until it is
// read the page answers as empty and asks for it. Made by Qt's accessibility cache when first
// asked for, which is never before a reader asks; GUI thread only.
class PageAccessible final : public QAccessibleObject, public QAccessibleTextInterface {
public:
    explicit PageAccessible(PageItem* item);
    ~PageAccessible() override;

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text type) const override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    PageItem* item() const;
    DocumentView* view() const;
    // A rectangle of the page item on screen.
    QRect toScreen(const QRectF& itemRect) const;

private:
    // The page's text if read; asks for it otherwise.
    PageTextPtr pageText() const;
    // The link children follow the page's text.
    void syncLinks() const;
    void dropLinks() const;
    bool selectedOffsets(int& start, int& end) const;

    mutable PageTextPtr m_linksOf;
    mutable QList<QAccessible::Id> m_links;
};
