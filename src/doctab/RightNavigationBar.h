#pragma once

#include <QFrame>

class QAbstractButton;
class QButtonGroup;

// The narrow button column at a document tab's right edge; its one button shows and hides the
// edit properties view of the right-hand panel.
class RightNavigationBar final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RightNavigationBar)

public:
    explicit RightNavigationBar(QWidget* parent = nullptr);

    // Checks exactly the buttons of that view (none for -1) and announces it.
    void setCurrentView(int type);
    QButtonGroup* buttonGroup() const { return m_buttonGroup; }

signals:
    void switchView(int type);

public slots:
    void onButtonClicked(QAbstractButton* btn);
    void onHideView();

private:
    void setupUi();

    QButtonGroup* m_buttonGroup = nullptr;
};
