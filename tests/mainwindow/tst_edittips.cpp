// What edit mode tells the user in the main window: where an extracted image went, and why a
// line drawn with a Type 3 font takes no caret.
#include "../widgets/FileDialogAnswerer.h"
#include "MainWindowTestUtil.h"
#include "app/FrameworkServices.h"
#include "doctab/DocTabPage.h"
#include "edit/EditCellItem.h"
#include "edit/EditImageItem.h"
#include "engine/PDFPage.h"
#include "mainwindow/MainWindow.h"
#include "ravelith/Ravelith.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include <QDesktopServices>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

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

// Takes the "show in folder" a saved file asks for, so that no file manager starts.
class FolderCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TstEditTips final : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    FolderCatcher m_folders;

    QString copyOf(const QString& name)
    {
        const QString target = m_dir.filePath(name);
        QFile::remove(target);
        QFile::copy(qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit/") + name, target);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }

    DocTabPage* openInEditMode(MainWindow& window, const QString& file)
    {
        window.setGeometry(50, 50, 1200, 900);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return nullptr;
        DocTabPage* page = openLoadedPage(window, file, 0, 20000);
        if (!page)
            return nullptr;
        page->controller()->modes().changeMode(ModeType::Edit, EditOperate::Edit);
        return page;
    }

    static QPoint viewPointOf(DocumentView* view, PageItem* item, float x, float y)
    {
        return view->mapFromScene(item->mapToScene(item->pdfPage()->mapPoint(x, y, false)));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        // No request layer, account or cloud here: their services do nothing, and say so.
        FrameworkServices::install(std::make_unique<FrameworkServices>());
        skipDefaultAppQuestion();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_folders, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void cleanup() { deleteAllWindows(); }

    // The image clicked, Extract clicked on its toolbar, a name given: the tip names the file,
    // and the file is the picture.
    void extractTellsWhereTheImageWent()
    {
        MainWindow window;
        DocTabPage* tab = openInEditMode(window, copyOf(QStringLiteral("picture.pdf")));
        QVERIFY(tab);
        DocumentView* view = tab->documentView().data();
        PageItem* page = view->pageItemAt(0);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->editImageItems().isEmpty(), 10000);
        EditImageItem* image = page->editImageItems().first().data();
        QTRY_VERIFY(image->isVisible());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->mapFromScene(image->mapToScene(image->boundingRect().center())));
        QTRY_VERIFY(image->menuItem() && image->menuItem()->isVisible());
        EditMenuItem* menu = image->menuItem();
        // The column ignores the zoom: its cells are in view pixels from its corner.
        const QPoint extract = view->mapFromScene(menu->scenePos()) + menu->cellRect(Extract).center().toPoint();

        const QString target = m_dir.filePath(QStringLiteral("extracted.png"));
        QFile::remove(target);
        FileDialogAnswerer answerer({target});
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, extract);
        QTRY_COMPARE(answerer.shown(), 1);
        // The dialog started in the document's folder, not in "/".
        QCOMPARE(QFileInfo(answerer.proposed()).absolutePath(), m_dir.path());
        QTRY_VERIFY(visibleTips().contains(QStringLiteral("The image was saved to %1.").arg(target)));
        QImageReader reader(target);
        QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
        QVERIFY(reader.size().width() > 1);
    }

    // A click on text drawn with a Type 3 font says why no caret comes.
    void type3TextSaysItCannotBeEdited()
    {
        MainWindow window;
        DocTabPage* tab = openInEditMode(window, copyOf(QStringLiteral("type3.pdf")));
        QVERIFY(tab);
        DocumentView* view = tab->documentView().data();
        PageItem* page = view->pageItemAt(0);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->cellItems().isEmpty(), 10000);
        const QString tip = QStringLiteral("This text is drawn with a Type 3 font and cannot be edited.");
        // On the Type 3 line ("abab" at 20, 100, size 24): the tip, and no caret.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, viewPointOf(view, page, 30, 108));
        QTRY_VERIFY(visibleTips().contains(tip));
        QVERIFY(!page->cellItems().first()->isTextEditing());
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->findChild<QLabel*>(QStringLiteral("fullScreenText")))
                widget->close();
        // On the Helvetica line: a caret and no tip.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, viewPointOf(view, page, 30, 163));
        QTRY_VERIFY(page->cellItems().first()->isTextEditing());
        QVERIFY(!visibleTips().contains(tip));
    }
};

QTEST_MAIN(TstEditTips)
#include "tst_edittips.moc"
