// Editing Arabic and Hebrew as their writers do, on a page LibreOffice made: in edit mode a word
// dragged over and typed over with a word of the same length, or a word typed before another, key
// by key, then Ctrl+S. The saved file is read back by pdftotext (the new words in reading order)
// and by a fresh engine (no letter of the edited line over another, Arabic letters joined).
#include "../mainwindow/MainWindowTestUtil.h"
#include "ControllerFixture.h"
#include "EditTestUtil.h"
#include "PdfTools.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "edit/EditCellItem.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "ravelith/IEditing.h"
#include "ravelith/ITextPage.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

QString text16(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return process.readAllStandardOutput();
}

QString withoutSpaces(QString s)
{
    static const QRegularExpression ignored(QStringLiteral("[\u202A-\u202E\u200E\u200F\\s]"));
    return s.remove(ignored);
}

bool isRightToLeft(QChar c)
{
    return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
}

// The saved page's line holding `text` as a fresh engine reads it: its text, and the right-to-left
// letters whose boxes lie over one another by more than a third of the narrower.
QString lineOf(const QString& pdf, const QString& text, QStringList* over)
{
    std::unique_ptr<IDocument, void (*)(IDocument*)> doc(OVD_CreateDocument(), [](IDocument* d) {
        d->close();
        OVD_ReleaseDocument(d);
    });
    if (doc->load(reinterpret_cast<const char16_t*>(pdf.utf16())) != OVD_LOAD_SUCCESS)
        return {};
    IPage* page = doc->page(0);
    ITextPage* layer = page->textPage();
    layer->load();
    const QString all = text16(layer->wideText(0, layer->charCount() - 1));
    const qsizetype at = all.indexOf(text);
    QString line;
    if (at >= 0) {
        const qsizetype before = all.lastIndexOf(QStringLiteral("\r\n"), at);
        const qsizetype from = before < 0 ? 0 : before + 2;
        qsizetype to = all.indexOf(QStringLiteral("\r\n"), at);
        to = to < 0 ? all.size() : to;
        line = all.mid(from, to - from);
        QList<QPair<QChar, QRectF>> boxes;
        for (qsizetype k = from; k < to; ++k) {
            PDSDK_FloatBox b;
            if (all.at(k).isMark() || all.at(k).isSpace() || layer->countRects(int(k), int(k)) != 1 ||
                !layer->rect(0, b) || b.right - b.left < 0.3f)
                continue;
            boxes.append({all.at(k), QRectF(QPointF(b.left, b.bottom), QPointF(b.right, b.top)).normalized()});
        }
        for (qsizetype a = 0; a < boxes.size(); ++a)
            for (qsizetype b = a + 1; b < boxes.size(); ++b) {
                const double across = (boxes[a].second & boxes[b].second).width();
                const double narrow = std::min(boxes[a].second.width(), boxes[b].second.width());
                if ((isRightToLeft(boxes[a].first) || isRightToLeft(boxes[b].first)) && across > narrow / 3)
                    *over << QStringLiteral("%1 over %2").arg(boxes[a].first).arg(boxes[b].first);
            }
    }
    layer->release();
    page->release();
    return line;
}

} // namespace

class TstRtlEditing : public QObject {
    Q_OBJECT

    fixtures::UnexpectedDialogs m_dialogs;
    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    DocTabPage* m_tab = nullptr;
    QString m_path;

    DocumentView* view() const { return m_tab->documentView().data(); }
    PageItem* page() const { return view()->pageItemAt(0); }

    bool open(const QString& path)
    {
        m_path = path;
        m_window = std::make_unique<MainWindow>();
        m_window->setGeometry(50, 50, 1200, 950);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        m_tab = openLoadedPage(*m_window, path, 0, 20000);
        if (!m_tab)
            return false;
        QApplication::setActiveWindow(m_window.get());
        if (!QTest::qWaitForWindowActive(m_window.get()))
            return false;
        // Edit on the ribbon's Home page, as a user enters edit mode.
        QAction* edit = m_tab->ribbonBar()->editAction();
        QToolButton* button = nullptr;
        for (QToolButton* b : m_tab->ribbonBar()->findChildren<QToolButton*>())
            if (b->defaultAction() == edit && b->isVisible())
                button = b;
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return m_tab->controller()->modes().currentModeType() == ModeType::Edit; }, 20000))
            return false;
        view()->motion()->setScale(1.5, false);
        return QTest::qWaitFor([&] { return !page()->cellItems().isEmpty(); }, 10000);
    }

    EditCellItem* blockWith(const QString& text) const
    {
        for (const auto& b : page()->cellItems())
            if (b && b->paragraph() && text16(b->paragraph()->text(-1, -1)).contains(text))
                return b.data();
        return nullptr;
    }

    QPoint viewPoint(EditCellItem* b, int index) const
    {
        return view()->mapFromScene(page()->mapToScene(edittest::caretPointOnPage(b, index)));
    }

    void type(const QString& text)
    {
        for (const QChar c : text) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view()->viewport();
            QTest::sendKeyEvent(QTest::KeyAction::Click, target, Qt::Key(c.unicode()), QString(c), Qt::NoModifier);
        }
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
        m_dialogs.arm();
    }

    void cleanup()
    {
        if (m_window) {
            m_window.release(); // deleted with every other window, its questions answered
            deleteAllWindows();
            m_dialogs.arm();
        }
        m_tab = nullptr;
    }

    // `word` of the line typed over with `typed` (same length), or, with no word to select, `typed`
    // put in before `at`. Arabic rows use words whose letter teh stands first and last: joined, the
    // two are drawn in different forms.
    void typedWordStaysShapedAndInOrder_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("typed");
        QTest::newRow("Arabic, same length") << QStringLiteral("قارئ ملفات بي دي إف") << QStringLiteral("ملفات")
                                             << QStringLiteral("تثبيت");
        QTest::newRow("Arabic between numbers, same length")
            << QStringLiteral("افتتحت المكتبة في Berlin عام 1901 وفيها 300 كتاب") << QStringLiteral("وفيها")
            << QStringLiteral("تثبيت");
        QTest::newRow("Arabic inserted") << QStringLiteral("افتتحت المكتبة في Berlin عام 1901 وفيها 300 كتاب")
                                         << QString() << QStringLiteral("تثبيت ");
        QTest::newRow("Hebrew, same length") << QStringLiteral("הספרייה פתוחה כל יום") << QStringLiteral("פתוחה")
                                             << QStringLiteral("סגורה");
        QTest::newRow("Hebrew beside Berlin, same length")
            << QStringLiteral("הספרייה בעיר Berlin נפתחה בשנת 1901 עם 300 ספרים") << QStringLiteral("נפתחה")
            << QStringLiteral("נסגרה");
        QTest::newRow("Hebrew inserted") << QStringLiteral("הספרייה בעיר Berlin נפתחה בשנת 1901 עם 300 ספרים")
                                         << QString() << QStringLiteral("חדשה ");
    }
    void typedWordStaysShapedAndInOrder()
    {
        QFETCH(QString, line);
        QFETCH(QString, word);
        QFETCH(QString, typed);
        const QString file = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()).replace(' ', '_'));
        QFile::remove(file);
        QVERIFY(QFile::copy(qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/text/rtl.pdf"), file));
        QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(open(file));
        EditCellItem* b = blockWith(line);
        QStringList blocks;
        for (const auto& c : page()->cellItems())
            if (c && c->paragraph())
                blocks << text16(c->paragraph()->text(-1, -1));
        QVERIFY2(b, qPrintable(blocks.join(QStringLiteral(" | "))));
        const QString before = text16(b->paragraph()->text(-1, -1));
        // The last word of the line when inserting: before it goes the typed word.
        const QString target = word.isEmpty() ? line.section(QLatin1Char(' '), -1) : word;
        const int at = int(before.indexOf(target));
        QVERIFY(at >= 0);
        QWidget* viewport = view()->viewport();
        if (word.isEmpty()) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, viewPoint(b, at));
        } else {
            // From the word's first letter, on its right, to past its last, on its left.
            const QPoint from = viewPoint(b, at);
            const QPoint to = viewPoint(b, at + int(word.size()) - 1) - QPoint(4, 0);
            QTest::mousePress(viewport, Qt::LeftButton, {}, from);
            QTest::mouseMove(viewport, (from + to) / 2);
            QTest::mouseMove(viewport, to);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        }
        QTRY_VERIFY(b->isTextEditing());
        type(typed);
        const QString expected = word.isEmpty() ? QString(line).insert(line.indexOf(target), typed)
                                                : QString(line).replace(word, typed);
        QTRY_VERIFY2(text16(b->paragraph()->text(-1, -1)).contains(expected),
                     qPrintable(text16(b->paragraph()->text(-1, -1))));

        QSignalSpy saved(&m_tab->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
        QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(saved.wait(20000) || !saved.isEmpty());
        QCOMPARE(saved.first().first().value<DocSaveRspParam>().result, 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(m_path, &report), qPrintable(report));

        // pdftotext reads the edited line in reading order.
        const QString poppler = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {m_path, QStringLiteral("-")}));
        QVERIFY2(withoutSpaces(poppler).contains(withoutSpaces(expected)), qPrintable(poppler));
        // So does the engine, with no letter of the line over another.
        QStringList over;
        QCOMPARE(lineOf(m_path, typed.trimmed(), &over).trimmed(), expected);
        QVERIFY2(over.isEmpty(), qPrintable(over.join(QStringLiteral(", "))));
        // The first and the last teh of the Arabic word: joined, drawn in two forms.
        if (typed.startsWith(QStringLiteral("ت"))) {
            const QStringList ids = pdftools::rightToLeftGlyphIds(m_path, typed.trimmed());
            QCOMPARE(ids.size(), 5);
            QVERIFY2(ids.first() != ids.last(), qPrintable(ids.join(QLatin1Char(' '))));
        }
    }
};

QTEST_MAIN(TstRtlEditing)
#include "tst_rtlediting.moc"
