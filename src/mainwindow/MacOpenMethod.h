#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// Event filter for the application object: opens the file of a system file-open event in a main
// window. A repeat of the same path within 400 ms is taken for a duplicate and dropped.
class MacOpenMethod final : public QObject {
    Q_OBJECT
public:
    explicit MacOpenMethod(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_lastPath;
    QDateTime m_lastTime;
};
