// The object-store client against the local store: signed multipart uploads in planned parts,
// digests, refusals and disabling requests in flight.
#include "CloudDrive.h"
#include "LocalService.h"
#include "objectstore/OssClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace ObjectStore;

namespace {

// Bytes that depend on their place, so that parts joined in the wrong order are noticed. The
// pattern repeats after 1792 bytes, which does not divide the part size of 8388608: the first part
// begins with 0 and the second with 36.
QByteArray patterned(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7) & 0xff);
    return data;
}

} // namespace

// Each test gets its own service and drive, so received calls and parts can be counted from zero.
class TestObjectStore final : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalService> m_service;
    // Built on *m_service, so it is declared after it and reset before it.
    std::unique_ptr<CloudDrive> m_drive;
    QTemporaryDir m_dir;

    ClientConfiguration configuration() const
    {
        ClientConfiguration conf;
        // Puts the bucket into the path instead of the host name; refusals() counts requests under
        // "/bucket/key" and relies on it.
        conf.pathStyle = true;
        // Without the local CA the handshake with the endpoint would fail.
        conf.sslConfiguration.addCaCertificate(m_service->ca().caCertificate());
        return conf;
    }
    // Asks the drive for keys on each call, so a client carries keys that this test's store knows.
    std::unique_ptr<OssClient> client() const
    {
        const auto [id, secret] = m_drive->issueKeys();
        return std::make_unique<OssClient>(m_drive->endpoint(), id, secret, configuration());
    }
    // Uses one file name, so a second call overwrites the first file. The file is closed on
    // return, which puts the data on disk before a caller opens it. On failure the path is empty,
    // and opening it then fails in the test.
    QString writeFile(const QByteArray& data) const
    {
        const QString path = m_dir.filePath(QStringLiteral("source.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return {};
        return path;
    }

private slots:
    void init()
    {
        m_service = std::make_unique<LocalService>();
        m_drive = std::make_unique<CloudDrive>(*m_service);
    }
    void cleanup()
    {
        m_drive.reset();
        m_service.reset();
    }

    // 20 MiB + 1 is 20971521 bytes: two parts of 8388608 and one of 4194305. Exactly 8 MiB must
    // not leave an empty second part, and an empty file has no part at all.
    void uploadsPlannedParts_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("parts");
        QTest::newRow("20 MiB + 1") << qint64(20 * 1048576 + 1) << 3;
        QTest::newRow("8 MiB") << qint64(8388608) << 1;
        QTest::newRow("empty") << qint64(0) << 0;
    }
    // Every part carries the Content-MD5 of its bytes (the store refuses a mismatch) and the
    // completed object is the file.
    void uploadsPlannedParts()
    {
        QFETCH(qint64, size);
        QFETCH(int, parts);
        const QByteArray data = patterned(size);
        const QString path = writeFile(data);
        constexpr qint64 partSize = 8388608;
        QList<QPair<qint64, qint64>> plan; // offset, length
        // The last part takes what is left. For size 0 the loop does not run, and the upload is
        // completed with an empty list.
        for (qint64 offset = 0; offset < size; offset += partSize)
            plan.append({offset, std::min(partSize, size - offset)});
        QCOMPARE(plan.size(), parts);

        const auto oss = client();
        // The blank, the plus sign and the slashes test the escaping of the key: the address sent
        // and the text signed have to agree on it, or the store refuses the signature.
        const QString key = QStringLiteral("files/a b/plan+%1.pdf").arg(size);
        const auto initiated = oss->InitiateMultipartUpload(InitiateMultipartUploadRequest(CloudDrive::kBucket, key));
        QVERIFY2(initiated.isSuccess(), qPrintable(initiated.error().code));
        auto file = std::make_shared<QFile>(path);
        QVERIFY(file->open(QIODevice::ReadOnly));
        PartList tags;
        qint64 reported = 0;
        int number = 0;
        for (const auto& [offset, length] : plan) {
            ++number;
            // The digest and the upload both read from the file's current position, so it is set
            // for each part.
            QVERIFY(file->seek(offset));
            UploadPartRequest request(CloudDrive::kBucket, key, file);
            request.setContentLength(length);
            request.setUploadId(initiated.result().UploadId());
            request.setPartNumber(number);
            request.setContentMd5(ComputeContentMD5(*file, length));
            // The digest has read the part and must put the position back, or the upload would
            // send the bytes after it.
            QCOMPARE(file->pos(), offset);
            // Adds up the increments; the sum must equal the file size, so no byte may be reported
            // twice or left out.
            request.setTransferProgress({[&reported](size_t increment, int64_t, int64_t, void*) { reported += qint64(increment); }, nullptr});
            const auto outcome = oss->UploadPart(request);
            QVERIFY2(outcome.isSuccess(), qPrintable(outcome.error().code));
            // Completion names each part by number and ETag, in rising order.
            tags.append(Part(number, outcome.result().ETag()));
        }
        QCOMPARE(reported, size);
        CompleteMultipartUploadRequest complete(CloudDrive::kBucket, key);
        complete.setUploadId(initiated.result().UploadId());
        complete.setPartList(tags);
        const auto completed = oss->CompleteMultipartUpload(complete);
        QVERIFY2(completed.isSuccess(), qPrintable(completed.error().code));
        QCOMPARE(QCryptographicHash::hash(m_drive->object(key), QCryptographicHash::Md5),
                 QCryptographicHash::hash(data, QCryptographicHash::Md5));
        QCOMPARE(m_drive->receivedParts().size(), parts);
        // The whole exchange went to the endpoint's host and to no other host of the service.
        for (const ServiceCall& call : m_service->calls())
            QCOMPARE(call.host, LocalService::hostName(LocalService::Host::Foreign));
    }

    // A digest that does not match the body, a wrong secret, a plain-HTTP endpoint, a store the
    // CA does not vouch for: each call fails with the store's reason and nothing is kept.
    void refusals()
    {
        const QString path = writeFile(patterned(1000));
        auto file = std::make_shared<QFile>(path);
        QVERIFY(file->open(QIODevice::ReadOnly));
        const auto oss = client();
        const auto initiated = oss->InitiateMultipartUpload(InitiateMultipartUploadRequest(CloudDrive::kBucket, "k"));
        QVERIFY(initiated.isSuccess());
        UploadPartRequest request(CloudDrive::kBucket, "k", file);
        request.setContentLength(1000);
        request.setUploadId(initiated.result().UploadId());
        request.setPartNumber(1);
        // A well-formed digest of other bytes, so the refusal comes from the store's comparison
        // with the body it received.
        request.setContentMd5(ComputeContentMD5("other", 5));
        auto outcome = oss->UploadPart(request);
        QVERIFY(!outcome.isSuccess());
        QCOMPARE(outcome.error().status, 400);
        QCOMPARE(outcome.error().code, QStringLiteral("BadDigest"));

        const auto [id, secret] = m_drive->issueKeys();
        // The key id is known but the secret differs by one character, so the store computes
        // another signature and answers 403.
        OssClient forged(m_drive->endpoint(), id, secret + QLatin1Char('x'), configuration());
        const auto denied = forged.InitiateMultipartUpload(InitiateMultipartUploadRequest(CloudDrive::kBucket, "k"));
        QCOMPARE(denied.error().status, 403);
        QCOMPARE(denied.error().code, QStringLiteral("SignatureDoesNotMatch"));

        // These two must fail before a request gets through: one endpoint is not HTTPS, the other
        // has a certificate the configured CA did not sign.
        OssClient plain(m_service->baseUrl(LocalService::Host::Plain), id, secret, configuration());
        QVERIFY(!plain.InitiateMultipartUpload(InitiateMultipartUploadRequest(CloudDrive::kBucket, "k")).isSuccess());
        OssClient untrusted(m_service->baseUrl(LocalService::Host::Untrusted), id, secret, configuration());
        QVERIFY(!untrusted.InitiateMultipartUpload(InitiateMultipartUploadRequest(CloudDrive::kBucket, "k")).isSuccess());
        // Two requests arrived, the first start of an upload and the one with the wrong secret;
        // the last two clients sent nothing that the service counted.
        QVERIFY(m_service->calls("POST", QByteArray("/") + CloudDrive::kBucket + "/k").size() == 2);
        QVERIFY(m_drive->receivedParts().isEmpty());
    }

    // A call waits without running the calling thread's events (a call queued to that thread
    // before it comes only after it), and tells its progress on the calling thread.
    void callsRunNoEventsOfTheirThread()
    {
        constexpr qint64 size = 3 * 1048576;
        const QString path = writeFile(patterned(size));
        const auto oss = client();
        bool ran = false;
        // Waits in this thread's event queue and sets ran as soon as someone processes events
        // here.
        QMetaObject::invokeMethod(this, [&ran] { ran = true; }, Qt::QueuedConnection);
        const auto initiated = oss->InitiateMultipartUpload(InitiateMultipartUploadRequest(CloudDrive::kBucket, "k"));
        QVERIFY(initiated.isSuccess());
        QVERIFY(!ran);

        auto file = std::make_shared<QFile>(path);
        QVERIFY(file->open(QIODevice::ReadOnly));
        UploadPartRequest request(CloudDrive::kBucket, "k", file);
        request.setContentLength(size);
        request.setUploadId(initiated.result().UploadId());
        request.setPartNumber(1);
        request.setContentMd5(ComputeContentMD5(*file, size));
        qint64 reported = 0;
        QSet<QThread*> threads;
        // The progress function writes to local variables without a lock, which is right only
        // because it runs on the calling thread; the set of threads below proves that.
        request.setTransferProgress({[&](size_t increment, int64_t transferred, int64_t total, void*) {
                                         reported += qint64(increment);
                                         threads << QThread::currentThread();
                                         QCOMPARE_LE(qint64(transferred), qint64(total));
                                     },
                                     nullptr});
        const auto outcome = oss->UploadPart(request);
        QVERIFY2(outcome.isSuccess(), qPrintable(outcome.error().code));
        QVERIFY(!ran);
        QCOMPARE(reported, size);
        QCOMPARE(threads, QSet<QThread*>{QThread::currentThread()});
        // QTRY_VERIFY processes events while it waits, so the queued call runs now. This shows
        // that it was pending the whole time and that the checks above meant something.
        QTRY_VERIFY(ran);
    }

    // DisableRequest from another thread ends a part that the store holds back, promptly.
    void disableEndsCallInFlight()
    {
        CloudStoreFaults faults;
        // The store holds back part 1 for 20 seconds, longer than the 15 seconds allowed below, so
        // a call that returns in time was ended by DisableRequest() and not by a late answer.
        faults.slowPart = 1;
        faults.slowMs = 20000;
        m_drive->setFaults(faults);
        const QString path = writeFile(patterned(4096));
        const auto oss = client();
        const auto initiated = oss->InitiateMultipartUpload(InitiateMultipartUploadRequest(CloudDrive::kBucket, "k"));
        QVERIFY(initiated.isSuccess());
        auto file = std::make_shared<QFile>(path);
        QVERIFY(file->open(QIODevice::ReadOnly));
        UploadPartRequest request(CloudDrive::kBucket, "k", file);
        request.setContentLength(4096);
        request.setUploadId(initiated.result().UploadId());
        request.setPartNumber(1);
        request.setContentMd5(ComputeContentMD5(*file, 4096));

        std::atomic<bool> sent = false;
        QThread* stopper = QThread::create([&] {
            // Waits until the store has the part, so that the request is disabled in flight and
            // not before it starts.
            while (m_drive->receivedParts().isEmpty())
                QThread::msleep(10);
            sent = true;
            oss->DisableRequest();
        });
        stopper->start();
        QElapsedTimer timer;
        timer.start();
        const auto outcome = oss->UploadPart(request);
        // The thread uses local variables by reference and must have ended before they go away;
        // deleting a QThread that still runs would abort the program.
        stopper->wait();
        delete stopper;
        QVERIFY(sent);
        QVERIFY(!outcome.isSuccess());
        QVERIFY(timer.elapsed() < 15000);
        // Disabled: nothing new starts.
        QVERIFY(!oss->InitiateMultipartUpload(InitiateMultipartUploadRequest(CloudDrive::kBucket, "k")).isSuccess());
    }

    void signatureText()
    {
        // The fields in their order, x-oss-* headers lower-cased and sorted, sub-resources as given.
        const QByteArray text = OssClient::stringToSign("PUT", "md5", "application/octet-stream", "date",
                                                        {{"X-OSS-Meta-B", " 2"}, {"x-oss-a", "1"}, {"Host", "h"}},
                                                        "/b/k?partNumber=1&uploadId=U");
        // "Host" is left out because only x-oss- headers are signed, and the blank in front of the
        // 2 is trimmed. The resource ends the text without a line break; one extra byte would give
        // a different signature.
        QCOMPARE(text, QByteArray("PUT\nmd5\napplication/octet-stream\ndate\nx-oss-a:1\nx-oss-meta-b:2\n/b/k?partNumber=1&uploadId=U"));
        // HMAC-SHA1 reference value (RFC 2202 test case 2).
        QCOMPARE(OssClient::signature("Jefe", "what do ya want for nothing?"),
                 QByteArray::fromHex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79").toBase64());
    }
};

QTEST_GUILESS_MAIN(TestObjectStore)
#include "tst_objectstore.moc"
