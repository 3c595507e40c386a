#pragma once

#include "annot/AnnotItems.h"
#include "widgets/WindowWidthShadow.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

class PopupColorMenu;
class QFrame;
class QLabel;
class QTextEdit;
class QToolButton;

// A flat round colour button of the note.
class AnnotNoteBtn final : public QPushButton {
    Q_OBJECT
public:
    explicit AnnotNoteBtn(QWidget* parent = nullptr);
    void setColor(const QColor& colour);
    QColor color() const { return m_fill; }
    void setIconVisible(bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_overlay{0, 0, 0, 25};
    QColor m_fill{111, 111, 111};
    bool m_iconVisible = true;
};

// The pop-up note of an annotation: author, date, the comment to edit, three colours, clear and
// close. Typing in one note is one undo step per note session; loading pushes nothing.
class AnnotNoteWidget final : public QWidget, public AnnotBase {
    Q_OBJECT
public:
    AnnotNoteWidget(PageItem* pageItem, QWidget* parent);
    ~AnnotNoteWidget() override;

    QSharedPointer<ovd::AnnotData> annotData() override;
    void setAnnotData(QSharedPointer<ovd::AnnotData> record) override;

    WindowWidthShadow* host() const { return m_host; }
    QTextEdit* textEdit() const { return m_textEdit; }
    void resetPosition();
    // The note in front with the keyboard in its text: what the user types next goes there.
    void takeKeyboard();
    void showNoteLine(bool show);
    void recolor(const QColor& colour);
    // Closes the host window (the note is deleted with it).
    void closeNote();

public slots:
    void OnClose();
    void OnScrollBarValueChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onTextChanged();
    void setEditable(bool editable);
    // With `prompt`, a refusal asks for the password and `retry` follows the right one.
    bool commentAllowed(bool prompt, std::function<void()> retry = {}) const;

    QSharedPointer<ovd::AnnotData> m_record;
    QPointer<WindowWidthShadow> m_host;
    QFrame* m_frame;
    QLabel* m_name;
    QLabel* m_date;
    QTextEdit* m_textEdit;
    QToolButton* m_close;
    QToolButton* m_clean;
    AnnotNoteBtn* m_colors[3];
    QPushButton* m_more;
    PopupColorMenu* m_colorMenu;
    QString m_loadedText;
    // The page item may go first (its document closed): its token says so.
    QWeakPointer<bool> m_pageLife;
    bool m_loading = false;
};
