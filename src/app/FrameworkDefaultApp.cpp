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

constexpr int kCheckDelayMs = 1000;
constexpr qint64 kSecondsPerDay = 86400;

} // namespace

void Framework::scheduleDefaultAppCheck()
{
    if (m_defaultAppCheckScheduled)
        return;
    m_defaultAppCheckScheduled = true;
    QTimer::singleShot(kCheckDelayMs, this, &Framework::startDefaultAppCheck);
}

void Framework::checkDefaultPdfApp()
{
    if (defaultAppQuestionDue() && !DefaultPdfApp::isDefault())
        askDefaultPdfApp();
}

void Framework::startDefaultAppCheck()
{
    if (!defaultAppQuestionDue())
        return;
    DefaultPdfApp::queryDefault(this, [this](bool isDefault) {
        if (!isDefault)
            askDefaultPdfApp();
    });
}

bool Framework::defaultAppQuestionDue()
{
    appConfig* prefs = PDFClientConfig::instance()->preferences;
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
    return param.DefaultCheck.LastDate.secsTo(QDateTime::currentDateTime()) >=
           param.DefaultCheck.CheckDay * kSecondsPerDay;
}

void Framework::askDefaultPdfApp()
{
    if (!m_windowHost)
        return;
    appConfig* prefs = PDFClientConfig::instance()->preferences;
    const QDateTime now = QDateTime::currentDateTime();
    bool dontShowAgain = false;
    const int answer = m_windowHost->askDefaultApp(&dontShowAgain);
    PreferParam param = prefs->preferParam();
    param.DefaultCheck.CheckDay = DefaultPdfApp::nextCheckDay(param.DefaultCheck.CheckDay);
    if (dontShowAgain)
        param.DefaultCheck.CheckEnable = false;
    if (answer == FrameworkServices::AnswerYes) {
        param.DefaultCheck.CheckDay = 0;
        param.DefaultCheck.CheckEnable = true;
        if (!DefaultPdfApp::startRegistration())
            qDebug() << "registration as the default PDF application failed to start";
    }
    param.DefaultCheck.LastDate = now;
    prefs->setPreferParam(param);
}
