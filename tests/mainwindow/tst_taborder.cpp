// Tab walks a dialog's fields as they read: top to bottom, left to right, on a real manual.
#include "../view/ViewFixtures.h"
#include "../widgets/WidgetTestUtil.h"
#include "cloud/CloudServiceEnvironment.h"
#include "convert/PrinterInstance.h"
#include "convert/PrinterOption.h"
#include "pages/PageExtractWidget.h"
#include "pages/SelectAjustDlg.h"
#include "view/PageItem.h"
#include "widgets/BaseDialog.h"
#include "widgets/BaseModalDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/EncryptWidget.h"
#include "widgets/PasswordDialogWidget.h"
#include "widgets/PreferencesDlg.h"
#include "widgets/ProPertiesWidget.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QtTest>

#include <functional>

namespace {

// Screen coordinates put widgets with different parents on one scale, so readsBefore can compare
// their places directly. A widget 20 px high at y 100 covers 100 to 119, since QRect's bottom() is
// the last row inside.
QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint()), widget->size());
}

// Builds the text of a failure message. Null gives "(none)"; a widget that is no button leaves the
// third part empty.
QString describe(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    const QRect r = globalRect(widget);
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return QStringLiteral("%1 '%2' '%3' at %4,%5")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
             button ? button->text().trimmed() : QString())
        .arg(r.x())
        .arg(r.y());
}

// A block that reads as one beside the others: a scroll area, or a column of page buttons.
bool isPane(const QWidget* widget)
{
    if (qobject_cast<const QAbstractScrollArea*>(widget))
        return true;
    int pageButtons = 0;
    // Direct children alone count, so the column itself becomes the pane and not a container
    // further up. Buttons must be checkable and in an exclusive QButtonGroup, which leaves plain
    // OK and Cancel rows out.
    for (const QAbstractButton* button : widget->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        pageButtons += button->isCheckable() && button->group() && button->group()->exclusive() ? 1 : 0;
    return pageButtons >= 2;
}

// The outermost pane a field lies in, if any.
const QWidget* paneOf(const QWidget* widget)
{
    const QWidget* pane = nullptr;
    // The loop goes on after a hit, so the last pane found, the outermost, wins. It stops before
    // the window: were that a pane, all fields would share one and the panes inside it would no
    // longer be told apart.
    for (const QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        if (isPane(up))
            pane = up;
    }
    return pane;
}

// Whether `a` reads before `b`: a container before what it holds; on one line (each one's
// middle within the other's height) the left one, else the upper one. Fields of different panes
// are placed by their panes.
bool readsBefore(const QWidget* a, const QWidget* b)
{
    // A container and its content overlap, so geometry could not order them; ancestry settles
    // these pairs first.
    if (a->isAncestorOf(b))
        return true;
    if (b->isAncestorOf(a))
        return false;
    const QWidget* paneA = paneOf(a);
    const QWidget* paneB = paneOf(b);
    // A field is placed by its pane when the other field lies outside that pane. With two tall
    // panes side by side, a field at y 300 in the left one reads before a field at y 100 in the
    // right one, because the panes share a line and the left one wins. Two fields of one pane are
    // compared by their own places.
    const QWidget* keyA = paneA && paneA != paneB && !paneA->isAncestorOf(b) ? paneA : a;
    const QWidget* keyB = paneB && paneA != paneB && !paneB->isAncestorOf(a) ? paneB : b;
    const QRect ra = globalRect(keyA);
    const QRect rb = globalRect(keyB);
    // One middle inside the other's height is enough. A check box covering y 100 to 119 has its
    // middle at 109, inside a list covering 90 to 189, though the list's middle, 139, lies below
    // the check box.
    const bool oneLine = (ra.center().y() >= rb.top() && ra.center().y() <= rb.bottom()) ||
                         (rb.center().y() >= ra.top() && rb.center().y() <= ra.bottom());
    if (oneLine)
        return ra.left() < rb.left();
    return ra.center().y() < rb.center().y();
}

// A choice among exclusive buttons that is not taken: the arrow keys reach it, not Tab.
bool untakenChoice(const QWidget* widget)
{
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    // The checked button of a group stays a field, because it is the group's Tab stop.
    if (!button || !button->isCheckable() || button->isChecked())
        return false;
    // Exclusiveness comes in two ways: autoExclusive among siblings, as radio buttons have it by
    // default, or an exclusive QButtonGroup.
    return button->autoExclusive() || (button->group() && button->group()->exclusive());
}

// The fields Tab should reach in `window`: shown, enabled and taking Tab focus.
QList<QWidget*> fieldsOf(QWidget* window)
{
    QList<QWidget*> fields;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // A widget with a focus proxy hands its focus on, so focusWidget() would name the proxy
        // and the widget itself would wrongly count as not reached.
        if (!widget->isVisible() || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus) ||
            widget->focusProxy())
            continue;
        if (untakenChoice(widget))
            continue;
        fields << widget;
    }
    // Reading order makes the first entry the place where walk() starts. Fields of which neither
    // reads before the other keep the order findChildren gave them.
    std::stable_sort(fields.begin(), fields.end(), readsBefore);
    return fields;
}

// Presses Tab from the first field until the focus comes back to it; the fields met on the way.
QList<QWidget*> walk(QWidget* window, QWidget* first)
{
    first->setFocus(Qt::TabFocusReason);
    QList<QWidget*> chain{first};
    // The cap ends a walk whose focus circles without coming back to `first`. Such a chain repeats
    // fields, and the order check in verifyReadingOrder then fails on the step back.
    for (int i = 0; i < 80; ++i) {
        // The key goes to the widget that has the focus now, as a user's would; the window takes
        // it when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused == first)
            break;
        chain << focused;
    }
    return chain;
}

// Tab from the top field reaches every field once, in reading order.
void verifyReadingOrder(QWidget* window)
{
    window->activateWindow();
    // Focus is reported for the active window, so the walk must wait for activation. `window` may
    // be a child widget, hence the comparison with its top-level window.
    QTRY_COMPARE(QApplication::activeWindow(), window->window());
    const QList<QWidget*> fields = fieldsOf(window);
    // Fewer than two fields have no order to check.
    QVERIFY(fields.size() >= 2);
    const QList<QWidget*> chain = walk(window, fields.first());
    QStringList walked;
    for (QWidget* widget : chain)
        walked << describe(widget);
    // Comparing neighbours also catches a field met twice, since coming back to it needs a step
    // that does not read forward. A widget is not before itself, so a focus that stays put fails
    // too.
    for (int i = 1; i < chain.size(); ++i)
        QVERIFY2(readsBefore(chain.at(i - 1), chain.at(i)), qPrintable(walked.join(QStringLiteral("\n  "))));
    // The chain may be in order and still leave fields out, so each expected field is looked up in
    // it as well.
    for (QWidget* field : fields)
        QVERIFY2(chain.contains(field), qPrintable(describe(field) + QStringLiteral(" not reached:\n  ") +
                                                    walked.join(QStringLiteral("\n  "))));
}

} // namespace

// One document tab is opened in initTestCase and shared by the tests. The modal boxes are checked
// from inside their own exec(): checkWhenShown installs answerers that prepare the box, walk it
// and return its result, so no user is needed to end it.
class TestTabOrder final : public QObject {
    Q_OBJECT

    std::unique_ptr<viewtest::OpenTab> m_open;

    QSharedPointer<DocBusinessController> controller() const { return m_open->tab->controller(); }

    // Runs `open`, which shows a box of the kit modally, and checks the box once it is up.
    static void checkWhenShown(const std::function<void()>& open, const std::function<void(QWidget*)>& prepare)
    {
        bool checked = false;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            // The walk covers the frame and not just the content, so buttons the frame adds around
            // the content are checked too.
            QWidget* frame = DialogMgr::frameOf(content->dialogId());
            // Preparation comes before the walk, because it may switch pages or enable fields, and
            // fieldsOf lists what is visible and enabled at that moment.
            if (prepare)
                prepare(content);
            verifyReadingOrder(frame);
            checked = true;
            return int(DialogMgr::BtnClose);
        });
        // BaseModalDialog has an answerer of its own. Both are set, as `open` may show either kind
        // of box.
        BaseModalDialog::setAnswerer([&](BaseModalDialog* dialog) {
            if (prepare)
                prepare(dialog);
            verifyReadingOrder(dialog);
            checked = true;
            return int(BaseModalDialog::Closed);
        });
        open();
        // The answerers hold references to `checked` and `prepare`, so both must be gone before
        // this function returns.
        DialogMgr::setAnswerer({});
        BaseModalDialog::setAnswerer({});
        // Fails when no answerer ran, which would otherwise look like a box in perfect order.
        QVERIFY(checked);
    }

private slots:
    void initTestCase()
    {
        WidgetTestUtil::applyStyleSheet();
        installServiceEnvironment();
        QVERIFY(OVD_Init());
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        // A skip in initTestCase skips the test functions as well, so none of them meets a null
        // m_open.
        if (!QFile::exists(manual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        m_open = viewtest::openTab(manual, QSize(1200, 800));
        QVERIFY(m_open);
    }

    void cleanupTestCase() { m_open.reset(); }

    void dialogFieldsInReadingOrder_data()
    {
        QTest::addColumn<QString>("dialog");
        // The row name is also the data: the test picks its branch by the first word and the
        // variant by the rest. A new name needs a branch there, since one that matches none checks
        // nothing.
        for (const char* name :
             {"encrypt", "encrypt with both passwords", "password", "properties", "properties security", "preferences",
              "preferences view", "preferences update", "extract", "extract custom", "print"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void dialogFieldsInReadingOrder()
    {
        QFETCH(QString, dialog);
        const auto tickAll = [](QWidget* box) {
            // The click lands 8 px from the left edge, on the tick box, however wide the widget
            // is. Boxes already ticked are left alone, as a click would clear them.
            for (QCheckBox* check : box->findChildren<QCheckBox*>())
                if (!check->isChecked())
                    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
        };
        if (dialog.startsWith(QStringLiteral("encrypt"))) {
            auto* box = new EncryptWidget(controller(), m_open->tab.get());
            // An empty std::function tests false in checkWhenShown, so the plain row runs without
            // preparation. Both arms are spelled out as std::function because the conditional
            // operator needs one common type.
            checkWhenShown([box] { box->exec(); },
                           dialog.contains(QStringLiteral("both")) ? std::function<void(QWidget*)>(tickAll)
                                                                     : std::function<void(QWidget*)>());
            // The box has the shared tab as parent and would otherwise live on into the following
            // rows.
            delete box;
        } else if (dialog == QStringLiteral("password")) {
            auto prompt = QSharedPointer<PasswordDialogWidget>::create(QStringLiteral("R-intro.pdf"));
            checkWhenShown([prompt] { DialogMgr::exec(prompt, DialogMgr::FlagsCloseOkCancel); }, {});
        } else if (dialog.startsWith(QStringLiteral("properties"))) {
            auto properties = QSharedPointer<ProPertiesWidget>::create(controller());
            properties->loadDocumentInfo();
            const bool security = dialog.contains(QStringLiteral("security"));
            checkWhenShown([properties] { DialogMgr::exec(properties, DialogMgr::BtnClose); },
                           [security](QWidget* content) {
                               // The security fields are hidden until their page is chosen, and
                               // fieldsOf skips hidden widgets.
                               if (security)
                                   QTest::mouseClick(content->findChild<QPushButton*>(QStringLiteral("securityBtn")),
                                                     Qt::LeftButton);
                           });
        } else if (dialog.startsWith(QStringLiteral("preferences"))) {
            auto preferences = QSharedPointer<PreferencesDlg>::create();
            preferences->loadSettings();
            // Takes what follows the first space: "preferences view" gives "view", plain
            // "preferences" gives an empty string, which clicks nothing and leaves the page the
            // box opened with.
            const QString page = dialog.section(QLatin1Char(' '), 1);
            checkWhenShown([preferences] { DialogMgr::exec(preferences, DialogMgr::BtnClose); },
                           [page](QWidget* content) {
                               const QString name = page == QStringLiteral("view")     ? QStringLiteral("ViewBtn")
                                                    : page == QStringLiteral("update") ? QStringLiteral("UpdateBtn")
                                                                                       : QString();
                               if (!name.isEmpty())
                                   QTest::mouseClick(content->findChild<QPushButton*>(name), Qt::LeftButton);
                           });
        } else if (dialog.startsWith(QStringLiteral("extract"))) {
            auto* box = new PageExtractWidget(controller(), m_open->tab.get());
            const bool custom = dialog.contains(QStringLiteral("custom"));
            checkWhenShown([box] { box->exec(); },
                           [custom](QWidget* shown) {
                               if (!custom)
                                   return;
                               // Radio buttons are clicked in turn, and isChecked() is asked
                               // afresh for each. In one exclusive group with the first taken, the
                               // last visible one ends up chosen.
                               for (QRadioButton* radio : shown->findChildren<QRadioButton*>()) {
                                   if (radio->isVisible() && !radio->isChecked())
                                       QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(4, radio->height() / 2));
                               }
                           });
            delete box;
        } else if (dialog == QStringLiteral("print")) {
            const auto service = PrinterInstance::instance();
            const QSharedPointer<PrinterOption> options = service->createPrinterOption();
            // The options are tied to the open document before the box is shown.
            service->bindDocument(m_open->controller(), options);
            checkWhenShown([options] { DialogMgr::exec(options, DialogMgr::BtnClose, {QStringLiteral("Print")}); },
                           {});
        }
    }

    // Tab stops once on a column of page buttons; the arrow keys then turn the pages.
    void pageButtonsTakeTheArrowKeys()
    {
        auto preferences = QSharedPointer<PreferencesDlg>::create();
        preferences->loadSettings();
        // The key test runs as the preparation step, while the box is up. Afterwards
        // checkWhenShown still walks the box, now with the View button checked.
        checkWhenShown([preferences] { DialogMgr::exec(preferences, DialogMgr::BtnClose); },
                       [](QWidget* content) {
                           auto* general = content->findChild<QPushButton*>(QStringLiteral("GeneralBtn"));
                           auto* view = content->findChild<QPushButton*>(QStringLiteral("ViewBtn"));
                           QVERIFY(general && view && general->isChecked());
                           // verifyReadingOrder activates the window too, but later than this
                           // step, and the focus check below needs it active now.
                           content->window()->activateWindow();
                           QTRY_COMPARE(QApplication::activeWindow(), content->window());
                           general->setFocus(Qt::TabFocusReason);
                           QTest::keyClick(general, Qt::Key_Down);
                           QTRY_COMPARE(QApplication::focusWidget(), view);
                           QVERIFY(view->isChecked());
                       });
    }

    // The crop setting box, opened over the page being cropped.
    void cropSettingInReadingOrder()
    {
        DocumentView* view = m_open->view();
        // This box is shown without a modal loop, so it is walked directly and not through
        // checkWhenShown. It lives on the stack and goes before the view that is its parent.
        SelectAjustDlg box(view);
        box.setPageItem(view->pageItemAt(view->currentPage()));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        verifyReadingOrder(&box);
    }
};

QTEST_MAIN(TestTabOrder)
#include "tst_taborder.moc"
