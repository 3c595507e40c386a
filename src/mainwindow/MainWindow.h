// Minimal form until the main-window subsystem is built: a window with one tab per open document.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class DocBusinessController;
class DocTabPage;
class QLabel;
class QStackedWidget;
class QTabWidget;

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
    // The open document tabs, in tab order.
    QList<DocTabPage*> tabPages() const;
    DocTabPage* currentTabPage() const;
    // Closes one tab; a modified document is offered for saving first. False when the user kept it.
    bool closeTab(DocTabPage* page);
    void closeProcessing();
    // Closes every tab without asking (the documents' working copies are put in place).
    void closeAllTabs();
    // Sends the start-up event: seconds since this run's start, two decimals.
    void reportStartupTime(bool startedWithFile);
    // Label of that event for a run that started `ms` milliseconds ago.
    static QString startupSecondsLabel(qint64 ms);

signals:
    void winShow();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    DocTabPage* tabOf(const QString& path) const;
    static bool saveAndWait(DocBusinessController* controller);
    void updateTitle();
    void addLayoutShortcuts();

    QStackedWidget* m_stack;
    QLabel* m_label;
    QTabWidget* m_tabs;
    QStringList m_openedFiles;
};
