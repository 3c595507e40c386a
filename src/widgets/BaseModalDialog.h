#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

class KeyboardReturn;

class QHBoxLayout;
class QLabel;
class QPushButton;

// Self-framed, translucent modal window with its own soft shadow and 32 px title row; it moves
// by any free spot and runs modally through exec(), or through open() without a loop of its own.
// Results: 0 closed, 1 confirmed, 2 cancelled.
class BaseModalDialog : public QWidget {
    Q_OBJECT
public:
    enum Result { Closed = 0, Confirmed = 1, Cancelled = 2 };

    explicit BaseModalDialog(QWidget* parent = nullptr);
    ~BaseModalDialog() override;

    // Shows the dialog application-modal and waits for closeDialog; endDialog() runs afterwards,
    // then finished(code).
    int exec();
    // Shows the dialog as exec() does and returns at once; finished(code) tells the answer, after
    // endDialog(), and the dialog then deletes itself (make it with new).
    void open();

    // Test hook: called for every dialog that exec() runs; a result >= 0 ends the run with that
    // code (through the dialog's own buttons where one matches); a negative result leaves it to
    // the user. Pass an empty function to remove the hook.
    using Answerer = std::function<int(BaseModalDialog* dialog)>;
    static void setAnswerer(Answerer answerer);

    void setTitle(const QString& title);
    void addTitleBarWidget(QWidget* widget);
    int shadowMargin() const;
    QWidget* contentWidget() const;
    QWidget* visiblePanel() const;
    QPushButton* closeButton() const;
    QLabel* titleLabel() const;

public slots:
    virtual void endDialog();

signals:
    void closeDialog(int code = 0);
    void releaseFinished();
    void finished(int code);

protected:
    void closeEvent(QCloseEvent* event) override;
    // The keyboard goes to defaultFocus() unless a control of the dialog took it already.
    void showEvent(QShowEvent* event) override;
    // The control that has the keyboard when the dialog opens: the first one Tab reaches in the
    // body; null for none.
    virtual QWidget* defaultFocus() const;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Lets a derived dialog press its own button for the answer of the test hook.
    virtual void answer(int code);

private:
    QWidget* m_visiblePanel = nullptr;
    bool m_dragging = false;
    QPointF m_lastMousePos;
    int m_shadowMargin = 8;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_bodyWidget = nullptr;
    QHBoxLayout* m_titleLayout = nullptr;
    QPushButton* m_closeBtn = nullptr;
    std::unique_ptr<KeyboardReturn> m_keyboardReturn;
    bool m_opened = false;
};
