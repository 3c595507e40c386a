// The settings a release build (built without its tests) reads from deploy.ini: compiled here
// as that build compiles them. Whoever can write beside the program must not be able to add a
// trusted CA or replace the key update packages are checked with.
#include "app/DeploySettings.h"
#include "app/update/UpdateKey.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TstReleaseTrust : public QObject {
    Q_OBJECT

private slots:
    void deployIniAddsNoTrust()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ini = dir.filePath(QStringLiteral("deploy.ini"));
        const QByteArray otherKey(32, '\x5a');
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(QStringLiteral("Network/TestCaFile"), dir.filePath(QStringLiteral("ca.pem")));
            settings.setValue(QStringLiteral("Update/PublicKey"), QString::fromLatin1(otherKey.toBase64()));
        }
        qputenv("ORVENDEL_DEPLOY_INI", QFile::encodeName(ini));

        // The file is read: its other values still count.
        QCOMPARE(DeploySettings::text(QStringLiteral("Network/TestCaFile"), QString()), dir.filePath("ca.pem"));
        QVERIFY(DeploySettings::testCaFile().isEmpty());
        const QByteArray key = UpdateKey::publicKey(ini);
        QCOMPARE(key.size(), 32);
        QVERIFY(key != otherKey);
        QCOMPARE(key, UpdateKey::publicKey(QString()));
    }
};

QTEST_GUILESS_MAIN(TstReleaseTrust)
#include "tst_releasetrust.moc"
