#pragma once

#include <QWidget>

// Base of the pop-up panels: frameless, shadowed, and gone as soon as it loses activation
// (unless told otherwise). Closing only hides it.
class FloatingWidget : public QWidget {
    Q_OBJECT
public:
    explicit FloatingWidget(QWidget* parent = nullptr);

    void setCloseOnDeactivate(bool close);
    bool closeOnDeactivate() const;
    QWidget* visiblePanel() const;
    int shadowMargin() const;

public slots:
    virtual void closePanel();

signals:
    void releaseFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_visiblePanel = nullptr;
    bool m_closeOnDeactivate = true;
    int m_shadowMargin = 8;
};
