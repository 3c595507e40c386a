#pragma once

#include <QIcon>
#include <QPushButton>

namespace QWK {

// A title-bar push button whose icon follows its state (disabled, checked, normal). Double
// clicks are reported apart and never count as a second press.
class WindowButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QIcon iconNormal READ iconNormal WRITE setIconNormal)
    Q_PROPERTY(QIcon iconChecked READ iconChecked WRITE setIconChecked)
    Q_PROPERTY(QIcon iconDisabled READ iconDisabled WRITE setIconDisabled)
public:
    explicit WindowButton(QWidget* parent = nullptr);

    QIcon iconNormal() const;
    void setIconNormal(const QIcon& icon);
    QIcon iconChecked() const;
    void setIconChecked(const QIcon& icon);
    QIcon iconDisabled() const;
    void setIconDisabled(const QIcon& icon);
    void reloadIcon();

signals:
    void doubleClicked();

protected:
    void checkStateSet() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QIcon m_iconNormal;
    QIcon m_iconChecked;
    QIcon m_iconDisabled;
};

} // namespace QWK
