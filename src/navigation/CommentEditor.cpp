/*
 * Builds a text box above a confirm button and reports the end of editing through one signal,
 * whichever way it ends.
 */
#include "navigation/CommentEditor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

CommentEditor::CommentEditor(QWidget* parent) : QWidget(parent), m_textEdit(new QTextEdit(this))
{
    m_textEdit->setObjectName(QStringLiteral("CommentEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_textEdit);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* confirm = new QPushButton(tr("confirm"), this);
    confirm->setObjectName(QStringLiteral("CommentEditorPushButton"));
    confirm->setFixedSize(60, 24);
    row->addWidget(confirm, 2);
    layout->addLayout(row);
    setAutoFillBackground(true);
    // Focus given to this widget lands in the text box, so typing works at once and a later
    // FocusOut is seen there.
    setFocusProxy(m_textEdit);
    m_textEdit->installEventFilter(this);
    connect(confirm, &QPushButton::clicked, this, &CommentEditor::editingFinished);
}

void CommentEditor::setText(const QString& text)
{
    m_textEdit->setPlainText(text);
    m_textEdit->moveCursor(QTextCursor::End);
}

QString CommentEditor::text() const
{
    return m_textEdit->toPlainText();
}

QSize CommentEditor::sizeHint() const
{
    // The extra 32 pixels make room for the 24-pixel button and some spacing: a text box 100 high
    // gives 132.
    return QSize(m_textEdit->width(), m_textEdit->height() + 32);
}

bool CommentEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_textEdit && event->type() == QEvent::FocusOut)
        emit editingFinished();
    // The event is only observed, so the text box still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}
