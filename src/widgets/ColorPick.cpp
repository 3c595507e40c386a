/*
 * Shows a picture of the screen as the dialog's own background and lets the user pick a colour
 * from it. A timer repaints the window, and each paint draws the magnifier at the cursor and
 * samples the pixel there into m_currentColor. A press on the overlay, caught by the event filter,
 * reports that last sample; it does not read the picture again.
 */
#include "widgets/ColorPick.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

ColorPick::ColorPick(QWidget* parent) : QDialog(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    grabKeyboard();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        setGeometry(QRect(screen->geometry().topLeft(), screen->size()));
        // Taken before the dialog is shown, so the dialog is not in its own picture.
        m_snapshot = screen->grabWindow(0);
    }
    setAutoFillBackground(true);
    // Needs the geometry set above, because the picture is scaled to the current size().
    setSnapshot(m_snapshot);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_overlay = new QWidget(this);
    m_overlay->setStyleSheet("border:none; background-color: rgba(255,255,255,2);");
    m_overlay->installEventFilter(this);
    layout->addWidget(m_overlay);

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ColorPick::slotTimer);
    m_timer->start(50);
}

void ColorPick::setSnapshot(const QPixmap& snapshot)
{
    m_snapshot = snapshot;
    QPalette pal = palette();
    if (!snapshot.isNull())
        pal.setBrush(QPalette::Window, QBrush(snapshot.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    setPalette(pal);
}

QPixmap ColorPick::snapshot() const
{
    return m_snapshot;
}

QColor ColorPick::currentColor() const
{
    return m_currentColor;
}

void ColorPick::slotTimer()
{
    // Repainting on the timer, every 50 ms, makes the magnifier follow the cursor without any
    // mouse move events.
    update();
}

void ColorPick::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPicker(painter, QCursor::pos());
}

void ColorPick::paintPicker(QPainter& painter, const QPoint& pos)
{
    const int x = pos.x();
    const int y = pos.y();
    // The cursor's pixel is at index 11 of the 22 copied: for x = 500 the copy starts at 489, and
    // 489 + 11 = 500. The sampling below relies on this offset.
    const QPixmap area = m_snapshot.copy(x - 11, y - 11, 22, 22);

    QBrush magnified(area);
    // The brush is scaled first and then moved, so 22 pixels times 4 fill the 88-pixel box
    // exactly.
    magnified.setTransform(QTransform::fromTranslate(x + 20, y + 20).scale(4, 4));
    painter.setPen(QPen(Qt::black, 0.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(magnified);
    painter.drawRect(QRect(x + 20, y + 20, 88, 88));
    m_currentColor = area.toImage().pixelColor(11, 11);

    painter.fillRect(QRect(x + 20, y + 108, 89, 20), QColor(72, 73, 74));
    painter.fillRect(QRect(x + 28, y + 112, 12, 12), m_currentColor);
    QFont f("Microsoft YaHei");
    f.setPixelSize(8);
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(QRect(x + 44, y + 112, 52, 11),
                     QString("%1 %2 %3").arg(m_currentColor.red()).arg(m_currentColor.green()).arg(m_currentColor.blue()));

    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(m_currentColor);
    painter.drawRect(QRect(x + 62, y + 62, 5, 5));
    painter.setPen(QPen(Qt::blue, 2));
    // The four cross hairs stop short of the centre, from 61 to 69, to leave the colour square
    // uncovered.
    painter.drawLine(x + 22, y + 65, x + 61, y + 65);
    painter.drawLine(x + 69, y + 65, x + 107, y + 65);
    painter.drawLine(x + 65, y + 22, x + 65, y + 61);
    painter.drawLine(x + 65, y + 69, x + 65, y + 107);
}

bool ColorPick::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_overlay && event->type() == QEvent::MouseButtonPress) {
        // The colour goes out before the window hides; returning true keeps the press from the
        // overlay.
        emit pickColor(m_currentColor);
        hide();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ColorPick::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit pickExic();
        hide();
        return;
    }
    // Passes over QDialog's handler, so Enter does not press a default button.
    QWidget::keyPressEvent(event);
}
