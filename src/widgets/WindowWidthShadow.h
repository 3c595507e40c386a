/*
 * Combines a QWidget-based frameless window with a central widget, a layout and a drop-shadow
 * effect. The dpi and hide-as-close settings are kept in fields and read back by inline getters,
 * while the window state has no field here and is asked for through winState(). Changes are
 * announced by the three signals that the Q_PROPERTY lines name.
 */
#pragma once

#include "widgets/FramelessWindow.h"

#include <QPointer>

class QGraphicsDropShadowEffect;
class QHBoxLayout;

// A frameless window with a shadowed central widget, moved from chosen handles, resized from
// its edges, maximised by a double click in its title band, and able to hide instead of close.
class WindowWidthShadow : public FramelessWindow<QWidget> {
    Q_OBJECT
    Q_PROPERTY(int winState READ winState NOTIFY winStateChanged)
    Q_PROPERTY(bool resizeable READ isResizeable)
    Q_PROPERTY(double dpi READ dpi WRITE setDpi NOTIFY dpiChanged)
    Q_PROPERTY(bool isHideAsClose READ isHideAsClose WRITE setIsHideAsClose NOTIFY isHideAsCloseChanged)
public:
    explicit WindowWidthShadow(QWidget* parent = nullptr);

    QWidget* centralWidget() const { return m_central; }
    int shadowMargin() const { return m_shadowMargin; }
    int winState() const;
    double dpi() const { return m_dpi; }
    void setDpi(double dpi);
    bool isHideAsClose() const { return m_hideAsClose; }
    void setIsHideAsClose(bool hide);

    void setShadowEnabled(bool on);
    void setResizeable(bool on);
    void setTitleDoubleClickMaximize(bool on);
    void setMoveWidgets(const QList<QWidget*>& widgets);
    void setMovable(bool on);

    // Q_INVOKABLE methods can also be called by name through the meta-object, so a rename can
    // break string-based callers without any compile error.
    Q_INVOKABLE void changeTitleBarHeight(int height);
    Q_INVOKABLE void showMin();
    Q_INVOKABLE void showMax() override;
    Q_INVOKABLE void showNor() override;
    Q_INVOKABLE void fullScreen();
    Q_INVOKABLE void winClose();
    Q_INVOKABLE void winHideAsClose();
    Q_INVOKABLE void setWinVisible(bool show);
    Q_INVOKABLE void resizeWinSize(int width, int height);
    Q_INVOKABLE void centerInParent();
    Q_INVOKABLE void setArrowCursor();

signals:
    // Carries no value: a listener has to call winState() again, whereas the two signals below
    // pass their setting along.
    void winStateChanged();
    void dpiChanged(double dpi);
    void isHideAsCloseChanged(bool bol);

protected:
    void changeEvent(QEvent* event) override;

private:
    void setMargins(int margin);
    void clearHideAsClose();

    QWidget* m_central = nullptr;
    // Turns null by itself once the effect is destroyed, as Qt does when a widget's effect is
    // replaced, so test it before use.
    QPointer<QGraphicsDropShadowEffect> m_shadow;
    int m_shadowMargin = 4;
    QHBoxLayout* m_layout = nullptr;
    bool m_hideAsClose = false;
    double m_dpi = 1.0;
};
