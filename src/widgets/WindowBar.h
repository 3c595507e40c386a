#pragma once

#include <QFrame>
#include <QPointer>

class QHBoxLayout;

namespace QWK {

// The title-bar frame handed to the window agent. Six places (icon button, menu bar, title
// label, minimise, maximise, close) follow the host window's title, icon and state.
class WindowBar : public QFrame {
    Q_OBJECT
public:
    enum Place { IconButton = 0, MenuWidget, TitleLabel, MinimizeButton, MaximizeButton, CloseButton };

    explicit WindowBar(QWidget* parent = nullptr);
    ~WindowBar() override;

    QWidget* hostWidget() const;
    void setHostWidget(QWidget* host);
    bool titleFollowWindow() const;
    void setTitleFollowWindow(bool follow);
    bool iconFollowWindow() const;
    void setIconFollowWindow(bool follow);
    // Puts a widget at one of the six places (none restores the empty placeholder).
    void setWidgetAt(int place, QWidget* widget);
    QWidget* widgetAt(int place) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void titleChanged(const QString& text);
    virtual void iconChanged(const QIcon& icon);

private:
    QPointer<QWidget> m_host;
    bool m_titleFollow = true;
    bool m_iconFollow = false;
    QHBoxLayout* m_layout = nullptr;
};

} // namespace QWK
