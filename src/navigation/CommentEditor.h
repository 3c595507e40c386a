#pragma once

#include <QWidget>

class QTextEdit;

// The inline editor of a comment row: a text box and a confirm button. Finishes on the button
// or when the text box loses focus.
class CommentEditor final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommentEditor)

public:
    explicit CommentEditor(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QTextEdit* textEdit() const { return m_textEdit; }
    QSize sizeHint() const override;

signals:
    void editingFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTextEdit* m_textEdit;
};
