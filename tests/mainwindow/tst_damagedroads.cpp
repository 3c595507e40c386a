// Damaged and unusual files through the main window as a user meets them: a file whose name is
// not UTF-8 opened from the Open dialog, edited, saved and closed; a page the engine cannot take
// out of a damaged tree; a page whose picture is too large to decode.
#include "../widgets/FileDialogAnswerer.h"
#include "MainWindowTestUtil.h"
#include "PdfObjectWriter.h"
#include "PdfTools.h"
#include "PictureBomb.h"
#include "TestPdf.h"

#include "app/FileNames.h"
#include "app/FrameworkServices.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "engine/DocSaveRoute.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "navigation/NaviPage.h"
#include "navigation/NavigationView.h"
#include "navigation/ThumbnailView.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "widgets/BaseModalDialog.h"
#include "widgets/MessageDialog.h"

#include <ravelith/Ravelith.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

QStringList visibleTips()
{
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* label = widget->findChild<QLabel*>(QStringLiteral("fullScreenText"));
        if (label && widget->isVisible())
            texts << label->text();
    }
    return texts;
}

// Writes `bytes` to the file whose name is the raw `name` in `folder`.
bool writeRaw(const QByteArray& folder, const QByteArray& name, const QByteArray& bytes)
{
    const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// The raw names in a folder.
QList<QByteArray> rawEntries(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (qstrcmp(entry->d_name, ".") && qstrcmp(entry->d_name, ".."))
                names << QByteArray(entry->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

// Two pages; the second's branch names a stray node as its parent, so counts lowered along it
// miss the root: the engine cannot take that page out as asked.
QByteArray strayParentTree()
{
    PdfObjectWriter writer;
    const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R >>");
    writer.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    writer.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
    writer.add("<< /Type /Pages /Kids [5 0 R] /Count 1 /Parent 6 0 R >>");
    writer.add("<< /Type /Page /Parent 4 0 R /MediaBox [0 0 400 400] >>");
    writer.add("<< /Type /Pages /Kids [] /Count 0 >>");
    return writer.finish("1.7", catalog, 0);
}

// Samples darker than `limit` in a rectangle of an image.
int darkIn(const QImage& image, const QRect& area, int limit = 100)
{
    int dark = 0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            dark += qGray(image.pixel(x, y)) < limit;
    return dark;
}

} // namespace

class TstDamagedRoads final : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    static bool write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    DocTabPage* openInWindow(MainWindow& window, const QString& file)
    {
        window.setGeometry(50, 50, 1200, 900);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return nullptr;
        return openLoadedPage(window, file, 0, 20000);
    }

    // The viewport's pixels of a box of page `index` in PDF points (left, bottom, right, top).
    static QRect onScreen(DocumentView* view, int index, float left, float bottom, float right, float top)
    {
        PageItem* item = view->pageItemAt(index);
        const QPointF a = item->pdfPage()->mapPoint(left, bottom, false);
        const QPointF b = item->pdfPage()->mapPoint(right, top, false);
        return view->mapFromScene(item->mapRectToScene(QRectF(a, b).normalized())).boundingRect();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startFramework());
        FrameworkServices::install(std::make_unique<FrameworkServices>());
        skipDefaultAppQuestion();
    }
    void cleanup()
    {
        BaseModalDialog::setAnswerer({});
        deleteAllWindows();
    }

    // "bad\xff\xfebytes.pdf", a legal name here: typed into the Open dialog as the system shows it
    // (each byte that is no character as U+FFFD), it opens under its own bytes; a change saved with
    // Ctrl+S and the tab closed leave the change in that file and no file of another name.
    void fileNamedWithBytesOpensFromTheOpenDialog()
    {
        const QByteArray folder = QFile::encodeName(m_dir.path()) + "/bytes";
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        const QByteArray raw = "bad\xff\xfe"
                               "bytes.pdf";
        QVERIFY(writeRaw(folder, raw, TestPdf::simple(2)));
        QVERIFY(writeRaw(folder, "first.pdf", TestPdf::simple(1)));

        MainWindow window;
        DocTabPage* first = openInWindow(window, QFile::decodeName(folder + "/first.pdf"));
        QVERIFY(first);
        const QString shown = QFile::decodeName(folder) + QStringLiteral("/bad\uFFFD\uFFFDbytes.pdf");
        FileDialogAnswerer answerer({shown});
        auto* file = first->ribbonBar()->findChild<QToolButton*>(QStringLiteral("FileButton"));
        QVERIFY(file);
        // The File menu's Open, as the user picks it.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
                if (action->text() == QStringLiteral("Open"))
                    QTimer::singleShot(0, menu, [menu, action] {
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    });
            }
        });
        poll.start(20);
        QTest::mouseClick(file, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown(), 1, 20000);
        poll.stop();

        const QString named = FileNames::fromOs(folder + '/' + raw);
        QTRY_VERIFY_WITH_TIMEOUT(window.tabWidget()->findTabByPath(named) >= 0, 20000);
        DocTabPage* page = window.docTabPage(window.tabWidget()->findTabByPath(named));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->controller()->document() != nullptr, 20000);
        QCOMPARE(page->controller()->document()->pageCount(), 2);
        QCOMPARE(page->controller()->document()->documentInfo().path(), named);

        editTitle(page, QStringLiteral("Saved under its bytes"));
        QSignalSpy saved(&page->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        QTest::keyClick(page->documentView().data(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(saved.wait(20000) || !saved.isEmpty());
        window.closeAllTabs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QList<QByteArray> entries = rawEntries(folder);
        entries.removeAll("first.pdf");
        QCOMPARE(entries, QList<QByteArray>{raw});
        // Read back by its own bytes, through a name qpdf is given without any conversion.
        const QString link = path("link.pdf");
        QVERIFY(::symlink((folder + '/' + raw).constData(), QFile::encodeName(link).constData()) == 0);
        QCOMPARE(pdftools::pdftotextTitle(link), QStringLiteral("Saved under its bytes"));
        QCOMPARE(pdftools::qpdfPageCount(link), 2);
        // Qt's directory removal passes the name by, as its dialog does.
        ::unlink((folder + '/' + raw).constData());
    }

    // The page menu's Delete on a page the engine cannot take out of its damaged tree: the user
    // is told, the strip and the document keep both pages, and a save writes both.
    void pageTheEngineCannotRemoveStays()
    {
        QVERIFY(write(path("stray.pdf"), strayParentTree()));
        MainWindow window;
        DocTabPage* page = openInWindow(window, path("stray.pdf"));
        QVERIFY(page);
        page->navigationView()->selectNaviPage(PdfCommon::NaviThumbnail);
        ThumbGraphics* tiles = page->navigationView()->thumbnailView()->graphics();
        QTRY_VERIFY_WITH_TIMEOUT(tiles->tileCount() == 2 && tiles->isVisible(), 20000);
        const int undoBefore = page->controller()->undoStack()->count();
        BaseModalDialog::setAnswerer([](BaseModalDialog*) { return int(BaseModalDialog::Confirmed); });

        // A right-click on the second page's image, then Delete in its menu.
        PageOprItem* tile = tiles->tileAt(1);
        const QPoint image = tiles->mapFromScene(tile->mapToScene(tile->imageRect().center()));
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, image, tiles->viewport()->mapToGlobal(image));
        QApplication::sendEvent(tiles->viewport(), &menuEvent);
        QTRY_VERIFY(tiles->pageMenu()->isVisible());
        QAction* remove = nullptr;
        for (QAction* action : tiles->pageMenu()->actions()) {
            if (action->text() == QStringLiteral("Delete"))
                remove = action;
        }
        QVERIFY(remove);
        QTest::mouseClick(tiles->pageMenu(), Qt::LeftButton, {}, tiles->pageMenu()->actionGeometry(remove).center());

        QTRY_VERIFY_WITH_TIMEOUT(visibleTips().contains(QStringLiteral("The page could not be removed.")), 10000);
        QCOMPARE(tiles->tileCount(), 2);
        QCOMPARE(page->controller()->document()->pageCount(), 2);
        QCOMPARE(page->controller()->undoStack()->count(), undoBefore);
        QVERIFY(page->controller()->document()->saveTo(path("stray-saved.pdf"), PDFDocument::SaveFlags,
                                                       PDFDocument::Cipher, PDFDocument::KeyLength) == 1);
        QCOMPARE(pdftools::qpdfPageCount(path("stray-saved.pdf")), 2);
    }

    // A page with a picture declaring 60,000 x 60,000 pixels shows its two lines of text, the one
    // after the picture too, and a grey placeholder where the picture is.
    void pictureBombPageShowsItsText()
    {
        QVERIFY(write(path("bomb.pdf"), pictureBombPdf(60000)));
        MainWindow window;
        DocTabPage* page = openInWindow(window, path("bomb.pdf"));
        QVERIFY(page);
        DocumentView* view = page->documentView().data();
        // The lines' baselines are at 700 and 300 pt; the picture fills 72..272 x 400..600 pt.
        const QRect above = onScreen(view, 0, 72, 695, 372, 725);
        const QRect below = onScreen(view, 0, 72, 295, 372, 325);
        const QRect picture = onScreen(view, 0, 92, 420, 252, 580);
        QImage shot;
        const auto drawn = [&] {
            shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return darkIn(shot, above) > 50 && darkIn(shot, below) > 50;
        };
        QTRY_VERIFY_WITH_TIMEOUT(drawn(), 20000);
        // Grey, not the white of an empty sheet.
        QVERIFY(darkIn(shot, picture, 245) > picture.width() * picture.height() / 2);
    }
};

QTEST_MAIN(TstDamagedRoads)
#include "tst_damagedroads.moc"
