#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class MainWindow;
class MainWindowHost;
class QWidget;
class QElapsedTimer;
class QRect;
class QTimer;
class QTranslator;

// The spine of the application core: the ordered start-up and shut-down sequences, the list of
// open main windows, the engine mutex, the global reply filter and the tip pop-up.
class Framework final : public QObject {
    Q_OBJECT
public:
    // Created on the first call, lives to the end of the process.
    static std::shared_ptr<Framework> instance();
    // Test hook: receives the name of every start-up and shut-down step as it runs.
    using StepObserver = std::function<void(const QString& step)>;
    static void setStepObserver(StepObserver observer);

    ~Framework() override;
    Q_DISABLE_COPY_MOVE(Framework)

    // GUI thread, once per process each.
    void init();
    // Only the look (style sheet, font, translation), for a start that speaks to the user without
    // becoming the program: it reads and writes none of the program's files.
    void initLook();
    // Starts the PDF engine with the program's settings (resource cache, run-time limit per band).
    static bool startEngine();
    void shutdown();

    // The window library sits above this one: a window registers itself with its widget, which
    // is what the framework works on.
    void addMainWindow(MainWindow* window, QWidget* widget);
    void removeMainWindow(MainWindow* window);
    QList<MainWindow*> mainWindows() const { return m_mainWindows; }
    MainWindow* firstMainWindow() const;
    // The active main window, else the last one among the top-level widgets, else none.
    MainWindow* activeMainWindow() const;
    // The widget of the active main window, for covers and boxes from libraries below it.
    QWidget* activeMainWindowWidget() const { return widgetOf(activeMainWindow()); }
    // Whether the rectangle lies wholly on the screen of the active main window.
    bool isRectOnScreen(const QRect& rect) const;
    // Held around engine work that changes engine state; recursive, as several callers nest.
    QRecursiveMutex& engineMutex() { return m_engineMutex; }
    void setMainWindowHost(std::unique_ptr<MainWindowHost> host);
    // Takes down the active main window's "processing" cover.
    void closeProcessing();
    // Set by init when no device id was stored.
    bool isFirstStart() const { return m_firstStart; }

    // A transient notice over the active main window that fades out in 3 s. GUI thread only.
    void showTip(const QString& text);
    // Runs startDefaultAppCheck 1 s later, once per run.
    void scheduleDefaultAppCheck();
    // Asks the default-application question when it is due and we are not the default.
    void checkDefaultPdfApp();
    // The same, but xdg-mime is asked without blocking the GUI thread (it can take seconds, and
    // the first page would wait undrawn under the question that follows).
    void startDefaultAppCheck();

    void initCrashReport();
    void reportInstallAndLastUse();
    void reportDeviceInfo();
    void addUserGuideToHistory();

    // A second start's arguments, joined by ":;:"; opens the second one and raises the window.
    // While a modal box is up the file waits and opens once the box has closed.
    void onSecondaryMessage(uint instanceId, QByteArray message);
    void reportStartupTime(const QElapsedTimer& timer);

    // The version of this build, four numbers.
    static QString versionText();

signals:
    void appQuit();

private slots:
    void onResponseFilter(int state, int code, QByteArray data, QVariant opaque, QString urlKey, qlonglong costTime);

private:
    Framework();
    void step(const char* name);
    void setupLog();
    void prepareTempFolder();
    void loadResources();
    void applyFont();
    void loadTranslation();
    void loadPlugins();
    void ensureDeviceId();
    void sendCloseEvents();
    void connectAccountToEvents();
    void handleSecondaryMessage(const QByteArray& message);
    bool defaultAppQuestionDue();
    // The question, once nothing else asks the user and no document is still opening.
    void askDefaultPdfAppWhenFree();
    void askDefaultPdfApp();
    void deliverHeldMessages();

    QWidget* widgetOf(MainWindow* window) const;

    QList<MainWindow*> m_mainWindows;
    QList<QWidget*> m_windowWidgets; // parallel to m_mainWindows
    std::unique_ptr<MainWindowHost> m_windowHost;
    QRecursiveMutex m_engineMutex;
    bool m_firstStart = false;
    bool m_defaultAppCheckScheduled = false;
    QTranslator* m_translator = nullptr;
    // Second-start messages that came while a modal box was up, and the check for its end.
    QList<QByteArray> m_heldMessages;
    QTimer* m_heldMessageTimer = nullptr;
};
