// The quick-convert strip over a document's page view: one round button at rest, four when the
// pointer is on it (Word, Excel, PowerPoint, image).
#pragma once

#include <QFrame>
#include <QSharedPointer>
#include <QToolButton>

class DocBusinessController;
class QPropertyAnimation;

// A round button that widens to show its text while the pointer is on it.
class ConvertToolButton final : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(int buttonWidth READ buttonWidth WRITE setButtonWidth)
public:
    explicit ConvertToolButton(QWidget* parent = nullptr);

    int buttonWidth() const { return width(); }
    void setButtonWidth(int width) { setFixedWidth(width); }
    QPropertyAnimation* animation() const { return m_animation; }

signals:
    void enterButton();
    void leaveButton();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPropertyAnimation* m_animation = nullptr;
};

class ConvertTool final : public QFrame {
    Q_OBJECT
public:
    ConvertTool(QSharedPointer<DocBusinessController> controller, QWidget* parent = nullptr);
    ~ConvertTool() override;

    bool isOpen() const { return m_open; }
    ConvertToolButton* button(int index) const { return m_buttons[index]; }
    // The target code of each button, in order.
    static int targetOf(int index);

signals:
    void enterTool();
    void leaveTool();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void openTool();
    void closeTool();

    QSharedPointer<DocBusinessController> m_controller;
    ConvertToolButton* m_buttons[4] = {};
    bool m_open = false;
};
