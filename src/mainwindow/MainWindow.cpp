#include "mainwindow/MainWindow.h"

#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "widgets/DialogMgr.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr qint64 kMaxFileSize = 0x80000000LL;

} // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), m_label(new QLabel(tr("No document is open."), this))
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(tr("Orvendel PDF"));
    resize(1200, 800);
    m_label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    Framework::instance()->addMainWindow(this);
}

MainWindow::~MainWindow()
{
    if (auto framework = Framework::instance())
        framework->removeMainWindow(this);
}

void MainWindow::openFile(const QString& path)
{
    OnOpenFileWithTag(path, 0);
}

void MainWindow::OnOpenFileWithTag(QString filePath, int tabTag)
{
    Q_UNUSED(tabTag)
    const QFileInfo info(filePath);
    if (!info.exists()) {
        DialogMgr::showMessage(tr("Open Failed!"), tr("Opening the directory failed because the file does not exist."),
                               DialogMgr::IconError, DialogMgr::FlagsCloseOk);
        return;
    }
    if (info.size() > kMaxFileSize) {
        DialogMgr::showMessage(tr("Open Failed!"),
                               tr("Oops, the file is too large. We can't open files larger than 2G."),
                               DialogMgr::IconError, DialogMgr::FlagsCloseOk);
        return;
    }
    qInfo() << "try to open file:" << filePath;
    m_openedFiles.append(filePath);
    m_label->setText(info.fileName());
    Framework::instance()->scheduleDefaultAppCheck();
}

void MainWindow::closeProcessing() {}

QString MainWindow::startupSecondsLabel(qint64 ms)
{
    return QString::number(double(ms / 10) / 100.0, 'g', 6);
}

void MainWindow::reportStartupTime(bool startedWithFile)
{
    const QDateTime start = PDFClientConfig::instance()->preferences->saveParam().StartUpDt;
    const qint64 ms = start.isValid() ? start.msecsTo(QDateTime::currentDateTime()) : 0;
    GaDealer::instance()->sendEvent(QStringLiteral("CrashRate"),
                                    startedWithFile ? QStringLiteral("StartWithFile") : QStringLiteral("Start"),
                                    startupSecondsLabel(ms), false);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit winShow();
}
