// Minimal form until the main-window subsystem is built: a plain window that opens nothing yet.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

// A top-level program window. It registers itself with the framework for its whole life.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Refuses a missing file and one larger than 2 GiB with a message; otherwise takes the file.
    void openFile(const QString& path);
    void OnOpenFileWithTag(QString filePath, int tabTag);
    // The files this window was asked to open, in order.
    QStringList openedFiles() const { return m_openedFiles; }
    void closeProcessing();
    // Sends the start-up event: seconds since this run's start, two decimals.
    void reportStartupTime(bool startedWithFile);
    // Label of that event for a run that started `ms` milliseconds ago.
    static QString startupSecondsLabel(qint64 ms);

signals:
    void winShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_label;
    QStringList m_openedFiles;
};
