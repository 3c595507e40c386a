// The links of a page as the engine hands them out: where they lie in PDF space, whatever the
// page's turn, and where they go.
#include "EngineTestUtil.h"

#include <TestPdf.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

class TstPageLinks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(OVD_Init()); }

    // A turned page keeps its link where the file puts it; a link to a page names it, a web link
    // names none and keeps its URI.
    void linksKeepTheirAreaAndTarget()
    {
        TestPdf pdf;
        TestPdf::Annotation web;
        web.subtype = "Link";
        web.rect = {100, 200, 300, 220};
        web.extraEntries = "/A << /S /URI /URI (https://example.org/r) >>";
        TestPdf::Annotation inside;
        inside.subtype = "Link";
        inside.rect = {72, 500, 172, 520};
        inside.extraEntries = "/A << /S /GoTo /D [2 /Fit] >>";
        pdf.addPage().setRotate(90).addAnnotation(web).addAnnotation(inside);
        pdf.addPage().addPage();
        QTemporaryDir dir;
        const QString file = dir.filePath("links.pdf");
        QVERIFY(pdf.write(file));
        int code = -1;
        DocumentPtr doc = open(file, code);
        QCOMPARE(code, 0);
        Held<IPage> page(doc->page(0));
        const std::vector<PageLink> links = page->links();
        QCOMPARE(int(links.size()), 2);
        QCOMPARE(QString::fromStdString(links[0].uri), QStringLiteral("https://example.org/r"));
        QCOMPARE(links[0].targetPage, -1);
        QCOMPARE(qRound(links[0].area.left), 100);
        QCOMPARE(qRound(links[0].area.bottom), 200);
        QCOMPARE(qRound(links[0].area.right), 300);
        QCOMPARE(qRound(links[0].area.top), 220);
        QCOMPARE(links[1].targetPage, 2);
        Held<IPage> plain(doc->page(1));
        QVERIFY(plain->links().empty());
    }

    // The contents page of a real manual: every link the file lists, each to a page of the book.
    void contentsPageOfAManual()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        if (!QFile::exists(manual))
            QSKIP("R-intro.pdf is not installed");
        QProcess mutool;
        mutool.start(QStringLiteral("mutool"), {QStringLiteral("show"), manual, QStringLiteral("pages/3/Annots/*/Subtype")});
        QVERIFY(mutool.waitForFinished(60000));
        const int listed = int(QString::fromLatin1(mutool.readAllStandardOutput()).count(QStringLiteral("/Link")));
        QVERIFY(listed > 20);
        int code = -1;
        DocumentPtr doc = open(manual, code);
        QCOMPARE(code, 0);
        Held<IPage> page(doc->page(2));
        const std::vector<PageLink> links = page->links();
        QCOMPARE(int(links.size()), listed);
        for (const PageLink& link : links) {
            QVERIFY2(link.targetPage > 2 && link.targetPage < doc->pageCount(), link.uri.c_str());
            QVERIFY(link.area.left < link.area.right && link.area.bottom < link.area.top);
            QVERIFY(link.area.left >= 0 && link.area.right <= page->width());
        }
    }
};

QTEST_APPLESS_MAIN(TstPageLinks)
#include "tst_pagelinks.moc"
