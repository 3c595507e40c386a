// Text markups made the way a user makes them, written to a file and read back by the engine
// and by outside tools; the record conversion both ways.
#include "AnnotFixtures.h"

#include "annot/AnnotCommands.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using namespace annottest;

class TstAnnotMarkup : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        prefs.Author = QStringLiteral("Tester");
        prefs.UnderLine.Thickness = 2;
        preferences->setPreferParam(prefs);
        QVERIFY(writeBytes(path("text.pdf"), textPages()));
    }

    // Select a known line in comment mode with the kind armed, release: the markup is in the
    // saved file, reads back as the record that made it, passes qpdf and shows its colour.
    void markupRoundTrip_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("colour");
        QTest::addRow("highlight") << 1 << QColor(255, 235, 59);
        QTest::addRow("underline") << 2 << QColor(30, 90, 230);
        QTest::addRow("strikethrough") << 3 << QColor(230, 40, 40);
        QTest::addRow("squiggly") << 4 << QColor(40, 170, 60);
    }
    void markupRoundTrip()
    {
        QFETCH(int, kind);
        QFETCH(QColor, colour);
        auto open = openTab(path("text.pdf"), QSize(900, 1100));
        QVERIFY(open);
        DocumentView* view = open->view();
        view->motion()->setScale(1.0, false);
        emit open->hub()->sigChangeFitViewType(4); // as the zoom box: a free zoom
        open->controller()->modes().switchMode(ModeType::Comment, kind);
        AnnotModeManager* mode = commentMode(*open);
        QVERIFY(mode);
        QCOMPARE(mode->armedAnnotType(), kind);
        mode->armedAnnotData()->color = colour;

        QVERIFY(dragSelect(view, mode, 0, {74, 708}, 0, {290, 708}));
        QTRY_VERIFY(mode->selectedAnnotData());
        const auto made = mode->selectedAnnotData().dynamicCast<ovd::AnnotCharsData>();
        QVERIFY(made);
        QCOMPARE(made->kind, kind);
        QVERIFY(made->handle != 0);
        QVERIFY(!made->charRects.isEmpty());
        QCOMPARE(open->controller()->undoStack()->count(), 1);
        QCOMPARE(mode->armedAnnotType(), kind); // armed again for the next drag
        const QRectF pageRect = view->pageItemAt(0)->boundingRect();

        const QString saved = path(QStringLiteral("markup%1.pdf").arg(kind));
        QVERIFY(saveAs(*open, saved));
        QString report;
        QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report));

        const auto reopened = fixtures::openController(saved);
        QVERIFY(reopened);
        const auto records = recordsOf(reopened.data(), 0, pageRect);
        QCOMPARE(records.size(), 1);
        const auto back = records.first().dynamicCast<ovd::AnnotCharsData>();
        QVERIFY(back);
        QCOMPARE(back->kind, kind);
        QCOMPARE(back->name, made->name);
        QCOMPARE(back->author, QStringLiteral("Tester"));
        QCOMPARE(back->subject, made->subject);
        QCOMPARE(back->color, colour);
        QVERIFY(qAbs(back->opacity - made->opacity) < 0.01);
        QCOMPARE(back->lineWidth, kind == 1 ? 0.0 : (kind == 2 ? 2.0 : 1.0));
        QCOMPARE(back->charRects.size(), made->charRects.size());
        for (int i = 0; i < back->charRects.size(); ++i) {
            const QRectF a = back->charRects.at(i);
            const QRectF b = made->charRects.at(i);
            QVERIFY2(qAbs(a.left() - b.left()) < 1.5 && qAbs(a.top() - b.top()) < 1.5 &&
                         qAbs(a.right() - b.right()) < 1.5 && qAbs(a.bottom() - b.bottom()) < 1.5,
                     qPrintable(QStringLiteral("quad %1").arg(i)));
        }
        QVERIFY(back->creationDate.isValid());
        QVERIFY(back->modificationDate.isValid());

        // Outside the program: the markup's colour inside its quad, at 72 dpi (one pixel a point).
        const QImage page = pdftools::pdftoppmPage(saved, 0, 72);
        QVERIFY(!page.isNull());
        const double sx = page.width() / pageRect.width();
        const double sy = page.height() / pageRect.height();
        QRectF quad = back->charRects.first();
        for (const QRectF& rect : back->charRects)
            quad = quad.united(rect);
        const QRect pixels(int(quad.left() * sx), int(quad.top() * sy) - 1, int(quad.width() * sx),
                           int(quad.height() * sy) + 3);
        QVERIFY2(hasColourIn(page, pixels, colour), qPrintable(QStringLiteral("no %1 in the quad").arg(colour.name())));
        open->controller()->undoStack()->clear();
    }

    // Writing a record and reading it back keeps every field of its kind; a new text box gets its
    // border and background in the file.
    void recordsBothWays()
    {
        const QString source = path("text.pdf");
        const auto controller = fixtures::openController(source);
        QVERIFY(controller);
        const QRectF pageRect(0, 0, 816, 1056);
        QMutexLocker locker(&Framework::instance()->engineMutex());
        IPage* page = controller->enginePage(0);
        IAnnotManager* annots = page->annotManager();

        auto box = QSharedPointer<ovd::TextBoxData>::create();
        box->page = page;
        box->rect = QRectF(100, 120, 220, 36);
        box->borderWidth = 2.7;
        box->contents = QStringLiteral("Boxed");
        box->author = QStringLiteral("Ann");
        box->subject.clear();
        QVERIFY(annotDataToEngine(annots->create(3), box, pageRect));
        QVERIFY(box->handle);
        IAnnot* written = annots->byHandle(box->handle);
        uint32_t bgr = 0;
        QVERIFY(written->color(bgr));
        QCOMPARE(ovd::fromEngineColor(bgr), QColor(QStringLiteral("#F09628")));
        QVERIFY(written->fillColor(bgr));
        QCOMPARE(ovd::fromEngineColor(bgr), QColor(QStringLiteral("#FFFFFF")));
        QCOMPARE(int(written->borderWidth()), 2);
        QCOMPARE(QString::fromStdString(written->subject()), QStringLiteral("TextBox"));

        auto readBox = annotDataFromEngine(box->handle, page, pageRect, 0).dynamicCast<ovd::TextBoxData>();
        QVERIFY(readBox);
        QCOMPARE(readBox->kind, 5);
        QCOMPARE(readBox->contents, QStringLiteral("Boxed"));
        QCOMPARE(readBox->author, QStringLiteral("Ann"));
        QCOMPARE(readBox->name, box->name);
        QCOMPARE(readBox->fillColor, QColor(QStringLiteral("#FFFFFF")));
        QVERIFY(qAbs(readBox->rect.left() - 100) < 1 && qAbs(readBox->rect.width() - 220) < 1);

        // An empty author becomes the program's; an underline read into a strike-out record
        // keeps the record's kind.
        auto under = QSharedPointer<ovd::AnnotCharsData>::create();
        under->kind = 2;
        under->page = page;
        under->color = QColor(10, 20, 30);
        under->charRects = {QRectF(100, 300, 50, 20), QRectF(100, 330, 60, 20)};
        QVERIFY(annotDataToEngine(annots->create(11), under, pageRect));
        QCOMPARE(under->author, QStringLiteral("OVD"));
        auto strike = QSharedPointer<ovd::AnnotCharsData>::create();
        strike->kind = 3;
        const auto reused = annotDataFromEngine(under->handle, page, pageRect, 0, strike);
        QCOMPARE(reused, strike.staticCast<ovd::AnnotData>());
        QCOMPARE(strike->kind, 3);
        QCOMPARE(strike->charRects.size(), 2);
        QCOMPARE(strike->color, QColor(10, 20, 30));
        QVERIFY(strike->popup); // markups get a note window

        // A kind that cannot be created writes the common fields and reports false.
        auto square = QSharedPointer<ovd::AnnotData>::create();
        square->kind = 7;
        square->page = page;
        square->contents = QStringLiteral("square");
        IAnnot* squareAnnot = annots->create(5);
        QVERIFY(!annotDataToEngine(squareAnnot, square, pageRect));
        QCOMPARE(QString::fromStdString(squareAnnot->contents()), QStringLiteral("square"));
        QCOMPARE(annotDataFromEngine(squareAnnot->handle(), page, pageRect, 0)->kind, 7);
        // Nothing to read: the given record comes back.
        QCOMPARE(annotDataFromEngine(0, page, pageRect, 0, square), square);
    }

    // Copies are full copies of their kind, each with a note window of its own.
    void recordCopies()
    {
        auto sticker = QSharedPointer<ovd::StickerData>::create();
        sticker->imageFile = QStringLiteral("/x.png");
        sticker->drawOpacity = 0.4;
        sticker->popup = QSharedPointer<AnnotPopup>::create();
        const auto copy = sticker->clone().dynamicCast<ovd::StickerData>();
        QVERIFY(copy);
        QCOMPARE(copy->imageFile, sticker->imageFile);
        QCOMPARE(copy->drawOpacity, 0.4);
        copy->popup->position = QPointF(30, 40);
        QCOMPARE(sticker->popup->position, QPointF(0, 0));
        const ovd::AnnotData fresh;
        QVERIFY(fresh.name.startsWith(QLatin1Char('{')) && fresh.name.endsWith(QLatin1Char('}')));
        QCOMPARE(fresh.creationDate, fresh.modificationDate);
        QVERIFY(!fresh.popup);
    }
};

QTEST_MAIN(TstAnnotMarkup)
#include "tst_annotmarkup.moc"
