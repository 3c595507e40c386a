#pragma once

#include "widgets/ViewFloatingWidget.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>

class AnnotColorMenu;
class AnnotModeManager;
class DocBusinessController;
class DocumentView;
class ImageColorBtn;
class QPushButton;
class ReadModeManager;

// The bar at the pointer after a text selection: copy the text, or mark it up as a highlight,
// underline, strike-out or squiggly line, optionally in a newly chosen colour.
class SelectFloatBar final : public ViewFloatingWidget {
    Q_OBJECT
public:
    SelectFloatBar(QWidget* parent, QSharedPointer<DocBusinessController> controller, DocumentView* view);
    ~SelectFloatBar() override;

    QSharedPointer<QMap<int, QColor>> markupColors() const { return m_markupColors; }
    void setMarkupColors(const QSharedPointer<QMap<int, QColor>>& colors) { m_markupColors = colors; }
    // Takes the four colours from the stored comment settings into the buttons.
    void updateMarkupColors();
    AnnotColorMenu* colorMenu(int kind) const { return m_menus.value(kind - 1); }
    // What a click on a kind's button does: mark up the current selection at once.
    void markUp(int kind);
    void copySelectedText();
    // Shown from the keyboard: the bar takes the keys, its first button focused; Escape closes
    // it, and once it is gone the keys go back where they were.
    void takeKeyboard();
    void closePanel() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onColorChosen(int kind, const QColor& colour);
    void clearReadSelection();

    QSharedPointer<DocBusinessController> m_controller;
    QPointer<DocumentView> m_view;
    QSharedPointer<QMap<int, QColor>> m_markupColors;
    QList<AnnotColorMenu*> m_menus;
    QList<ImageColorBtn*> m_markupButtons;
    QPushButton* m_copy = nullptr;
    QPointer<QWidget> m_keysFrom;
};
