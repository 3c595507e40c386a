#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

// Numbered pictures of a walk-through, written only when the environment variable names a
// folder: the whole screen under a real display (dialogs included), else the widget.
class WalkShots {
public:
    WalkShots(const char* folderVariable, QString prefix) : m_variable(folderVariable), m_prefix(std::move(prefix)) {}

    void take(const QString& name, QWidget* widget)
    {
        const QString folder = qEnvironmentVariable(m_variable);
        if (folder.isEmpty())
            return;
        QCoreApplication::processEvents();
        QPixmap picture;
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            picture = QGuiApplication::primaryScreen()->grabWindow(0);
        else if (widget)
            picture = widget->grab();
        picture.save(QStringLiteral("%1/%2-%3-%4.png").arg(folder, m_prefix).arg(++m_count, 2, 10, QLatin1Char('0')).arg(name));
    }

private:
    const char* m_variable;
    QString m_prefix;
    int m_count = 0;
};
