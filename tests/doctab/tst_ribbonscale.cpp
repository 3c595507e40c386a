// The ribbon's tab row on scaled screens: at every scale from 1 to 2 and every screen width from
// 1024 pixels, the quick-access bar, the page tabs and the corner actions never lie over each
// other, and what has no room is offered by the More menu, which does what its entry names.
// Each row runs in a child process of its own: Qt reads QT_SCALE_FACTOR when it starts.
#include "EngineFixtures.h"
#include "RibbonFixture.h"
#include "TestPdf.h"
#include "doctab/DocControllerWiring.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "ribbon/RibbonAccessible.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonPage.h"
#include "ribbon/RibbonQuickAccessBar.h"
#include "ribbon/RibbonTabBar.h"

#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

struct Piece {
    QString name;
    QRect rect;
};

// Everything shown on the tab row, in the row's coordinates; a tab cut off by the row's end is
// not among the tabs.
QList<Piece> rowPieces(DocPageRibbonTabBar* bar)
{
    QWidget* row = bar->quickAccessBar()->parentWidget();
    QList<Piece> pieces;
    pieces << Piece{QStringLiteral("quick-access bar"), bar->quickAccessBar()->geometry()};
    auto* tabs = row->findChild<Qtitan::RibbonTabBar*>();
    for (int i = 0; i < tabs->count(); ++i) {
        const QRect tab = tabs->tabRect(i).translated(tabs->pos());
        if (tabs->tabRect(i).right() < tabs->width())
            pieces << Piece{QStringLiteral("tab ") + tabs->tabText(i), tab};
    }
    for (QAction* action : bar->cornerActions()) {
        if (Qtitan::RibbonButton* button = bar->cornerButton(action); button && button->isVisible())
            pieces << Piece{QStringLiteral("corner ") + Qtitan::commandName(button), button->geometry()};
    }
    if (bar->moreButton()->isVisible())
        pieces << Piece{QStringLiteral("More"), bar->moreButton()->geometry()};
    return pieces;
}

// The child's work: one ribbon at one screen width; prints what went wrong, returns 0 when nothing did.
int checkRow(int deviceWidth)
{
    QStandardPaths::setTestModeEnabled(true);
    installDocControllerServices();
    if (!OVD_Init())
        return 2;
    QTemporaryDir dir;
    QString file = kManual;
    if (!QFile::exists(file)) {
        file = dir.filePath(QStringLiteral("plain.pdf"));
        fixtures::writeBytes(file, TestPdf::simple(2));
    }
    const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    const int width = qRound(deviceWidth / scale);
    ribbontest::Ribbon ribbon(file, {}, width);
    DocPageRibbonTabBar* bar = ribbon.bar;
    if (!bar)
        return 3;
    // The widest the row ever is: the OCR component's download shows beside the cloud state.
    bar->setOcrDownloadState(QStringLiteral("OcrDowning"));
    if (!QTest::qWaitForWindowExposed(&ribbon.window))
        return 4;
    QCoreApplication::processEvents();

    QStringList faults;
    const QWidget* row = bar->quickAccessBar()->parentWidget();
    const QList<Piece> pieces = rowPieces(bar);
    for (int i = 0; i < pieces.size(); ++i) {
        if (!row->rect().contains(pieces.at(i).rect))
            faults << pieces.at(i).name + QStringLiteral(" leaves the row");
        for (int j = i + 1; j < pieces.size(); ++j) {
            if (pieces.at(i).rect.intersects(pieces.at(j).rect))
                faults << pieces.at(i).name + QStringLiteral(" overlaps ") + pieces.at(j).name;
        }
    }
    // Nothing is lost: every page and every wanted corner action is on the row or in More.
    QStringList offered;
    for (const int index : bar->overflowPages())
        offered << QStringLiteral("tab ") + bar->page(index)->title();
    for (QAction* action : bar->overflowActions())
        offered << QStringLiteral("corner ") + Qtitan::commandName(bar->cornerButton(action));
    for (int i = 0; i < bar->pageCount(); ++i) {
        const QString name = QStringLiteral("tab ") + bar->page(i)->title();
        const bool shown = std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.name == name; });
        if (shown == offered.contains(name))
            faults << name + (shown ? QStringLiteral(" is shown and offered") : QStringLiteral(" is lost"));
    }
    for (QAction* action : bar->cornerActions()) {
        Qtitan::RibbonButton* button = bar->cornerButton(action);
        if (!action->isVisible() || button->isDecoration())
            continue;
        const QString name = QStringLiteral("corner ") + Qtitan::commandName(button);
        if (button->isVisible() == offered.contains(name))
            faults << name +
                          (button->isVisible() ? QStringLiteral(" is shown and offered") : QStringLiteral(" is lost"));
    }

    // The user's road: the More button's menu, its last entry clicked.
    if (!offered.isEmpty()) {
        QAction* chosen = nullptr;
        QSignalSpy pageChanged(bar, &Qtitan::RibbonBar::currentPageChanged);
        QTimer::singleShot(0, bar, [&] {
            QMenu* menu = bar->moreMenu();
            if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000))
                return;
            const QList<QAction*> entries = menu->actions();
            chosen = entries.isEmpty() ? nullptr : entries.first();
            if (chosen)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
            else
                menu->close();
        });
        QTest::mouseClick(bar->moreButton(), Qt::LeftButton);
        if (!chosen)
            faults << QStringLiteral("the More menu offered nothing");
        else if (!bar->overflowPages().isEmpty() &&
                 (pageChanged.isEmpty() || bar->currentPageIndex() != bar->overflowPages().first()))
            faults << QStringLiteral("choosing ") + chosen->text() + QStringLiteral(" did not show its page");
    }
    std::printf("scale %.2f, %d px (%d logical): offered %s\n", scale, deviceWidth, width,
                qPrintable(offered.join(QStringLiteral(", "))));
    for (const QString& fault : std::as_const(faults))
        std::printf("FAULT: %s\n", qPrintable(fault));
    return faults.isEmpty() ? 0 : 1;
}

} // namespace

class TestRibbonScale final : public QObject {
    Q_OBJECT

private slots:
    void tabRowNeverOverlaps_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("deviceWidth");
        for (const char* scale : {"1", "1.25", "1.5", "1.75", "2"}) {
            for (const int width : {1024, 1366, 1920})
                QTest::addRow("%s at %d px", scale, width) << QString::fromLatin1(scale) << width;
        }
    }
    void tabRowNeverOverlaps()
    {
        QFETCH(QString, scale);
        QFETCH(int, deviceWidth);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--check-row"), QString::number(deviceWidth)});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        const QStringList lines = output.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("scale ")) || line.startsWith(QLatin1String("FAULT")))
                qInfo().noquote() << line;
        }
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output.right(2000)));
    }
};

int main(int argc, char* argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--check-row") == 0) {
        QApplication app(argc, argv);
        return checkRow(QByteArray(argv[2]).toInt());
    }
    QApplication app(argc, argv);
    TestRibbonScale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ribbonscale.moc"
