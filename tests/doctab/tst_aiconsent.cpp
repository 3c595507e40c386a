/*
 * Tests the AI consent dialog and the file chip by clicking real widgets and reading back what
 * they show or emit. The dialog is run once through DialogMgr, where a scripted answerer does the
 * clicking, and is otherwise shown directly. Web links go to the shared m_catcher for the whole
 * run, so a test that counts them has to clear it first. The chip tests take their paths from the
 * shared temporary directory.
 */
#include "doctab/AiPrivacyPolicyDialog.h"
#include "doctab/FileLabel.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"

#include "UrlCatcher.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestAiConsent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void agreeFollowsTheBox();
    void everyShowingStartsUnticked();
    void linksOpenWithoutTicking();
    void chipShowsNameSizeAndPages();
    void chipElidesLongNames();

private:
    UrlCatcher m_catcher;
    QTemporaryDir m_dir;
};

void TestAiConsent::initTestCase()
{
    // Handlers are registered per URL scheme and call the slot by name. They are process-wide, so
    // cleanupTestCase removes them while m_catcher still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_catcher, "open");
    QVERIFY(m_dir.isValid());
}

void TestAiConsent::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestAiConsent::cleanup()
{
    // Runs after failed tests too. The answerer set in agreeFollowsTheBox refers to a local list
    // of that test, so it must not outlive it.
    DialogMgr::setAnswerer({});
}

void TestAiConsent::agreeFollowsTheBox()
{
    QList<bool> agreeStates;
    DialogMgr::setAnswerer([&agreeStates](AbsDialogWidget* content) {
        // The zero timer holds the clicks back until an event loop runs. With content as context
        // object, the timer is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, content, [content, &agreeStates] {
            auto* frame = qobject_cast<BaseDialog*>(content->window());
            QAbstractButton* agree = frame ? frame->button(0) : nullptr;
            auto* box = content->findChild<QCheckBox*>(QStringLiteral("checkBox"));
            // Leaving early keeps agreeStates empty, so the comparison after exec fails instead of
            // the test hanging.
            if (!agree || !box)
                return content->eventLoop().exit(-1);
            agreeStates << agree->isEnabled();
            // The count must be odd: three clicks give ticked, unticked, ticked, so Agree is
            // enabled for the final click.
            for (int i = 0; i < 3; ++i) {
                // Aims at the indicator near the left edge, since the centre of a wide box can lie
                // outside its clickable area.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
                agreeStates << agree->isEnabled();
            }
            QTest::mouseClick(agree, Qt::LeftButton);
        });
        // A dialog the clicks did not end must not wait for a user.
        QTimer::singleShot(5000, content, [content] { content->eventLoop().exit(-1); });
        return -1;
    });
    const QSharedPointer<AbsDialogWidget> content(new AiPrivacyPolicyDialog);
    QCOMPARE(content->windowTitle(), QStringLiteral("Orvendel PDF"));
    // Button ids follow the list order: Agree is 0, Cancel is 1. The expected 0 therefore comes
    // from the click on Agree, not from the -1 the answerer returns.
    const int result =
        DialogMgr::exec(content, DialogMgr::BtnClose, {QStringLiteral("Agree"), QStringLiteral("Cancel")});
    QCOMPARE(agreeStates, QList<bool>({false, true, false, true}));
    QCOMPARE(result, 0);
}

void TestAiConsent::everyShowingStartsUnticked()
{
    AiPrivacyPolicyDialog dialog;
    QList<QVariantList> enables;
    connect(&dialog, &AbsDialogWidget::SigButtonEnable, this, [&enables](int id, bool on) {
        enables << QVariantList{id, on};
    });
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("checkBox"));
    QVERIFY(box && !box->isChecked());
    QCOMPARE(dialog.size(), QSize(432, 324));
    dialog.show();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(box->isChecked());
    dialog.hide();
    dialog.show();
    QVERIFY(!box->isChecked());
    // The first showing reports false although the box was already clear, the click reports true,
    // and the second showing reports false again.
    QCOMPARE(enables, (QList<QVariantList>{{0, false}, {0, true}, {0, false}}));
}

void TestAiConsent::linksOpenWithoutTicking()
{
    AiPrivacyPolicyDialog dialog;
    dialog.show();
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("checkBox"));
    m_catcher.opened.clear();
    QTest::mouseClick(dialog.findChild<QLabel*>(QStringLiteral("Agreement")), Qt::LeftButton);
    // The right button is used on purpose: either button opens a link.
    QTest::mouseClick(dialog.findChild<QLabel*>(QStringLiteral("PrivacyPolicy")), Qt::RightButton);
    QCOMPARE(m_catcher.opened.size(), 2);
    QVERIFY(m_catcher.opened.at(0).toString().contains(QLatin1String("tc")));
    QVERIFY(m_catcher.opened.at(1).toString().contains(QLatin1String("p")));
    QVERIFY(!box->isChecked());
}

void TestAiConsent::chipShowsNameSizeAndPages()
{
    const QString path = m_dir.filePath(QStringLiteral("annual.report.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * 1024 + 512, 'x'));
    file.close();
    FileLabel chip(nullptr);
    chip.resize(275, 56);
    chip.show();
    chip.setFilePath(path);
    chip.setPageCount(12);
    chip.setCloseButtonHidden(true);
    // Only the last suffix goes: annual.report.pdf becomes annual.report.
    QCOMPARE(chip.findChild<QLabel*>(QStringLiteral("AiFileName"))->text(), QStringLiteral("annual.report"));
    const QString expected = QLocale().formattedDataSize(3 * 1024 + 512, 2, QLocale::DataSizeTraditionalFormat) +
                             QStringLiteral(" \u00b7 12pages");
    QCOMPARE(chip.findChild<QLabel*>(QStringLiteral("AiFileSizePage"))->text(), expected);
    // Powers of 1024 with two decimals: 3,584 bytes are 3.50, not 3.58.
    QVERIFY(expected.startsWith(QLatin1String("3.50 ")));
    QVERIFY(chip.findChild<QPushButton*>(QStringLiteral("AiFileClose"))->isHidden());
}

void TestAiConsent::chipElidesLongNames()
{
    const QString name = QStringLiteral("a-very-long-document-name-that-never-fits-into-the-chip-of-the-panel");
    FileLabel chip(nullptr);
    chip.resize(275, 56);
    chip.show();
    // No file is created at this path; only the name matters here. The chip already has its size,
    // which limits the room for the text.
    chip.setFilePath(m_dir.filePath(name + QStringLiteral(".pdf")));
    const QString shown = chip.findChild<QLabel*>(QStringLiteral("AiFileName"))->text();
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.startsWith(QLatin1String("a-very")));
    // Both ends survive, so the ellipsis replaces the middle, and the suffix is gone.
    QVERIFY(shown.endsWith(QLatin1String("panel")));
}

QTEST_MAIN(TestAiConsent)
#include "tst_aiconsent.moc"
