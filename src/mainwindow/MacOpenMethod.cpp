/*
 * Hands the file of a system open event to the active main window, making one if there is none,
 * and remembers it to spot repeats.
 */
#include "mainwindow/MacOpenMethod.h"

#include "app/Framework.h"
#include "app/SingleApplication.h"
#include "mainwindow/MainWindow.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

namespace {

constexpr qint64 kDuplicateMs = 400;

} // namespace

MacOpenMethod::MacOpenMethod(QObject* parent)
    : QObject(parent), m_lastTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime)
{
}

bool MacOpenMethod::eventFilter(QObject* watched, QEvent* event)
{
    auto* open = event->type() == QEvent::FileOpen ? dynamic_cast<QFileOpenEvent*>(event) : nullptr;
    if (open) {
        const QString file = open->file();
        // A dropped repeat leaves m_lastTime alone: the same path 300 ms after an open is dropped,
        // at 500 ms it opens.
        const bool duplicate = m_lastTime.msecsTo(QDateTime::currentDateTime()) < kDuplicateMs && file == m_lastPath;
        if (!duplicate) {
            m_lastPath = file;
            if (qobject_cast<SingleApplication*>(QCoreApplication::instance())) {
                MainWindow* window = Framework::instance()->activeMainWindow();
                if (!window)
                    window = new MainWindow();
                window->show();
                window->raise();
                window->activateWindow();
                window->openFile(file);
            }
            // Read after openFile() returns, so time spent opening does not use up the 400 ms.
            m_lastTime = QDateTime::currentDateTime();
        }
    }
    return QObject::eventFilter(watched, event);
}
