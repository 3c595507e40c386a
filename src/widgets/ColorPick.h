#pragma once

#include <QColor>
#include <QDialog>
#include <QPixmap>

class QTimer;

// Full-screen colour picker over a snapshot of the primary screen: a magnifier follows the
// cursor and any mouse button picks the pixel under it; Escape gives up.
class ColorPick final : public QDialog {
    Q_OBJECT
public:
    explicit ColorPick(QWidget* parent = nullptr);

    // Replaces the snapshot (where the platform gives no screen image, and for tests).
    void setSnapshot(const QPixmap& snapshot);
    QPixmap snapshot() const;
    QColor currentColor() const;
    // Paints the magnifier for a cursor at pos (window coordinates) and samples the colour.
    void paintPicker(QPainter& painter, const QPoint& pos);
    QWidget* overlay() const { return m_overlay; }

signals:
    void pickColor(QColor color);
    void pickExic();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void slotTimer();

private:
    QPixmap m_snapshot;
    QWidget* m_overlay = nullptr;
    QColor m_currentColor;
    QTimer* m_timer = nullptr;
};
