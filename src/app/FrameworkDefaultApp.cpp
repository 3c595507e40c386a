// The default PDF application prompt of Framework.
#include "app/Framework.h"

#include "app/DefaultPdfApp.h"
#include "app/FrameworkServices.h"
#include "app/MainWindowHost.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace {

// Milliseconds between scheduleDefaultAppCheck and the check itself.
constexpr int kCheckDelayMs = 1000;
// How often a waiting question looks again whether the user is free for it.
constexpr int kWaitForFreeMs = 500;
// CheckDay counts days while secsTo returns seconds, so the interval is scaled by this; as a
// qint64 it also makes the product 64-bit.
constexpr qint64 kSecondsPerDay = 86400;

} // namespace

void Framework::scheduleDefaultAppCheck()
{
    if (m_defaultAppCheckScheduled)
        return;
    // Set before the timer is armed and not reset here, so a second caller cannot queue a second
    // question.
    m_defaultAppCheckScheduled = true;
    QTimer::singleShot(kCheckDelayMs, this, &Framework::startDefaultAppCheck);
}

// The conditions run from cheap to costly: isDefault is reached only when the question is due and
// a desktop entry is installed.
void Framework::checkDefaultPdfApp()
{
    if (defaultAppQuestionDue() && !DefaultPdfApp::installedEntry().isEmpty() && !DefaultPdfApp::isDefault())
        askDefaultPdfApp();
}

void Framework::startDefaultAppCheck()
{
    if (!defaultAppQuestionDue())
        return;
    // Only an installed entry can be made the default; a program run from its build folder is
    // not asked.
    if (DefaultPdfApp::installedEntry().isEmpty()) {
        qInfo() << "no installed desktop entry: the default-application question is not asked";
        return;
    }
    // The answer arrives later through the callback, so the windows may have changed by then; that
    // is why it goes through askDefaultPdfAppWhenFree and not straight to the question.
    DefaultPdfApp::queryDefault(this, [this](bool isDefault) {
        if (!isDefault)
            askDefaultPdfAppWhenFree();
    });
}

// Rearms itself with a single-shot timer every 500 ms until the host is neither asking nor
// opening. Without a host it falls through to askDefaultPdfApp, which then returns at once.
void Framework::askDefaultPdfAppWhenFree()
{
    if (m_windowHost && m_windowHost->isAskingOrOpening()) {
        QTimer::singleShot(kWaitForFreeMs, this, &Framework::askDefaultPdfAppWhenFree);
        return;
    }
    askDefaultPdfApp();
}

bool Framework::defaultAppQuestionDue()
{
    appConfig* prefs = PDFClientConfig::instance()->preferences;
    // Without a stored DefaultCheck entry the defaults are saved first. They make the question due
    // at once: about 0 seconds have passed, and 0 >= 0 * 86400 holds.
    if (!prefs->value({QStringLiteral("Custom")}).toMap().contains(QStringLiteral("DefaultCheck"))) {
        PreferParam param = prefs->preferParam();
        param.DefaultCheck.CheckEnable = true;
        param.DefaultCheck.CheckDay = 0;
        param.DefaultCheck.LastDate = QDateTime::currentDateTime();
        prefs->setPreferParam(param);
    }
    const PreferParam param = prefs->preferParam();
    if (!param.DefaultCheck.CheckEnable)
        return false;
    // With CheckDay 7 the question is due after 604800 seconds. If the clock was set back, the
    // elapsed time is negative and the question is not due, even with CheckDay 0.
    return param.DefaultCheck.LastDate.secsTo(QDateTime::currentDateTime()) >=
           param.DefaultCheck.CheckDay * kSecondsPerDay;
}

void Framework::askDefaultPdfApp()
{
    if (!m_windowHost)
        return;
    // Taken when the question is put, so the next interval counts from then, however long the box
    // stays open.
    const QDateTime asked = QDateTime::currentDateTime();
    m_windowHost->askDefaultApp([asked](int answer, bool dontShowAgain) {
        // Preferences are read again inside the callback because the whole PreferParam is written
        // back; a copy taken before the box opened would undo changes made meanwhile.
        appConfig* prefs = PDFClientConfig::instance()->preferences;
        PreferParam param = prefs->preferParam();
        param.DefaultCheck.CheckDay = DefaultPdfApp::nextCheckDay(param.DefaultCheck.CheckDay);
        if (dontShowAgain)
            param.DefaultCheck.CheckEnable = false;
        // Must come after the two steps above: a Yes overrides both the lengthened interval and
        // "don't show again". The check stays enabled with interval 0, so a later start asks again
        // if the program is still not the default.
        if (answer == FrameworkServices::AnswerYes) {
            param.DefaultCheck.CheckDay = 0;
            param.DefaultCheck.CheckEnable = true;
            if (!DefaultPdfApp::startRegistration())
                qWarning() << "registration as the default PDF application failed to start";
        }
        param.DefaultCheck.LastDate = asked;
        prefs->setPreferParam(param);
    });
}
