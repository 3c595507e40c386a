#pragma once

#include <QObject>
#include <QVariant>

// Process-wide bus through which widgets ask the main windows to act (chiefly to open a file)
// without knowing them. Receivers connect with themselves as context.
class WidgetSignalsManager final : public QObject {
    Q_OBJECT
public:
    static WidgetSignalsManager* instance();

    void sendWidget(const QString& name, const QString& eventName, const QVariant& value);

signals:
    void sigSendWidget(QString name, QString eventName, QVariant value);

private:
    WidgetSignalsManager() = default;
};
