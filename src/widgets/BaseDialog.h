#pragma once

#include <QSharedPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QPushButton;
class AbsDialogWidget;
namespace QWK {
class WidgetWindowAgent;
}

// Frameless top-level frame around one AbsDialogWidget: a 32 px title bar with a close button,
// the content, and a bottom bar with the buttons chosen by flags. It only reports presses.
class BaseDialog final : public QWidget {
    Q_OBJECT
public:
    enum Button {
        Close = 0x100,
        Ok = 0x200,
        Cancel = 0x400,
        Apply = 0x800,
        Yes = 0x1000,
        No = 0x2000,
        Rename = 0x4000,
        Retry = 0x8000,
    };

    explicit BaseDialog(QWidget* parent = nullptr);
    ~BaseDialog() override;

    // False for an empty pointer, which leaves the frame unchanged.
    bool setContent(const QSharedPointer<AbsDialogWidget>& content);
    QSharedPointer<AbsDialogWidget> content() const;
    // Gives the content (and its bottom widget) no parent so it outlives the frame.
    QSharedPointer<AbsDialogWidget> takeContent();
    QString dialogId() const;

    void setBottomWidget(QWidget* widget);
    void setBottomBarHeight(int height);
    void setButtons(int flags, const QStringList& customTexts = {});
    void forwardButton(int id);

    QPushButton* addButton(const QString& text, int id);
    QAbstractButton* button(int id) const;
    QToolButton* closeButton();
    QLabel* titleLabel() const;
    QWidget* bottomBar();
    bool isBottomBarShown() const;
    QWK::WidgetWindowAgent* windowAgent() const;

public slots:
    void show();
    void SlotBtnEnable(int iBtnId, bool bEnable);

signals:
    void SigDialogBtn(int id);
    void SigDialogClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Return presses the default button, Escape backs out of the dialog.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void initBottomBar();
    QAbstractButton* usableButton(int id) const;
    QAbstractButton* defaultButton() const;
    void updateFrameSize();

    QWidget* m_mainWidget = nullptr;
    QLabel* m_titleLabel = nullptr;
    QHBoxLayout* m_titleLayout = nullptr;
    QToolButton* m_closeBtn = nullptr;
    QWidget* m_bottomBar = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QSharedPointer<AbsDialogWidget> m_content;
    QButtonGroup* m_buttonGroup = nullptr;
    int m_titleHeight = 32;
    int m_bottomBarHeight = 58;
    bool m_bottomBarShown = true;
    QHBoxLayout* m_bottomLayout = nullptr;
    QWK::WidgetWindowAgent* m_windowAgent = nullptr;
};
