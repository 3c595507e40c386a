// Minimal form of the text-selection bar until annotations are built.
#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;
class DocumentView;
class QToolButton;

// Floating bar over a text selection: copy the text, and the four text-markup kinds (1 highlight,
// 2 underline, 3 strikethrough, 4 tilde) in their current colours. Only copy acts until
// annotations are built.
class SelectFloatBar final : public QWidget {
    Q_OBJECT
public:
    SelectFloatBar(QWidget* parent, QSharedPointer<DocBusinessController> controller, DocumentView* view);
    ~SelectFloatBar() override;

    QSharedPointer<QMap<int, QColor>> markupColors() const { return m_markupColors; }
    void setMarkupColors(const QSharedPointer<QMap<int, QColor>>& colors) { m_markupColors = colors; }
    // Takes the four colours from the stored comment settings into the shared map and the buttons.
    void updateMarkupColors();

private:
    void copySelectedText();

    QSharedPointer<DocBusinessController> m_controller;
    QPointer<DocumentView> m_view;
    QSharedPointer<QMap<int, QColor>> m_markupColors;
    QList<QToolButton*> m_markupButtons;
};
