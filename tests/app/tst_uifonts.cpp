// "Microsoft YaHei" resolves through our fontconfig alias to the faces it prefers.

#include "app/UiFonts.h"

#include <QFontInfo>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <fontconfig/fontconfig.h>

namespace {

// The family list fontconfig builds for a requested name, before any face is chosen.
QStringList substitutedFamilies(const QString& family)
{
    QStringList families;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        families << QString::fromUtf8(reinterpret_cast<const char*>(name));
    FcPatternDestroy(pattern);
    return families;
}

} // namespace

class TstUiFonts : public QObject {
    Q_OBJECT

private slots:
    void aliasPrefersInstalledFaces()
    {
        QVERIFY(!substitutedFamilies(QStringLiteral("Microsoft YaHei")).contains(QStringLiteral("Noto Sans CJK SC")));
        // Another thread may not change the configuration: nothing is loaded from there.
        bool offMain = true;
        QScopedPointer<QThread> thread(QThread::create([&offMain] { offMain = UiFonts::installAliases(); }));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("off the main thread")));
        thread->start();
        QVERIFY(thread->wait(10000));
        QVERIFY(!offMain);
        QVERIFY(!substitutedFamilies(QStringLiteral("Microsoft YaHei")).contains(QStringLiteral("Noto Sans CJK SC")));
        QVERIFY(UiFonts::onMainThread());
        QVERIFY(UiFonts::installAliases());
        QVERIFY(UiFonts::installAliases()); // once only, then a no-op
        const QStringList families = substitutedFamilies(UiFonts::yaHei());
        // Preferred faces come before the name itself.
        const qsizetype noto = families.indexOf(QStringLiteral("Noto Sans CJK SC"));
        QVERIFY(noto >= 0);
        QCOMPARE(families.mid(noto, 2), (QStringList{"Noto Sans CJK SC", "Source Han Sans SC"}));
        QVERIFY(noto < families.indexOf(QStringLiteral("Microsoft YaHei")));
        // Qt resolves the name to a real face.
        QVERIFY(!QFontInfo(QFont(UiFonts::yaHei())).family().isEmpty());
    }
};

QTEST_MAIN(TstUiFonts)
#include "tst_uifonts.moc"
