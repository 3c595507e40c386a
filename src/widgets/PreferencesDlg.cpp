/*
 * Builds the preferences form in code and moves values between its controls and a PreferParam
 * record. The constructor makes the pages and fills the lists; loadSettings then copies the stored
 * record into m_param and the controls, and saveSettings goes the other way. The Apply and Cancel
 * buttons just emit SigDialogBtn, so storing is left to whoever calls saveSettings. Navigation
 * works by position: a button's id is the index of its page in the stack. The service page is
 * added behind the ordinary pages and is reached through the access code instead of a navigation
 * button.
 */
#include "widgets/PreferencesDlg.h"

#include "app/DeploySettings.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "engine/PDFBase.h"
#include "widgets/DialogMgr.h"
#include "widgets/ServiceEnvironment.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kLineHeight = 28;
constexpr int kTitleHeight = 22;
// ZoomMod value shared by all percentage entries; the percentage itself is kept in AdjScale.
constexpr int kZoomPercent = 4;
// CheckDay value stored for the "Close" entry, in place of a number of days.
constexpr int kNeverCheck = 9999;

QVBoxLayout* pageColumn(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(8);
    layout->setContentsMargins(24, 24, 24, 24);
    return layout;
}

QLabel* pageTitle(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFixedHeight(kTitleHeight);
    return label;
}

// One 28 px line: a caption, then the control (and an optional trailing text).
QWidget* line(QWidget* parent, const QString& caption, QWidget* control, const QString& trailing = {})
{
    auto* row = new QWidget(parent);
    row->setFixedHeight(kLineHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!caption.isEmpty())
        layout->addWidget(new QLabel(caption, row));
    // spin, check and combo make their controls without a parent; from here the row owns the
    // control and deletes it.
    control->setParent(row);
    control->setFixedHeight(kLineHeight);
    layout->addWidget(control);
    if (!trailing.isEmpty())
        layout->addWidget(new QLabel(trailing, row));
    layout->addStretch(1);
    return row;
}

QSpinBox* spin(const char* name, int minimum, int maximum, int width = 80)
{
    auto* box = new QSpinBox();
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setFixedWidth(width);
    return box;
}

QCheckBox* check(const char* name, const QString& text)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    return box;
}

QComboBox* combo(const char* name, int width)
{
    auto* box = new QComboBox();
    box->setObjectName(name);
    // A width of zero or less leaves the box to size itself.
    if (width > 0)
        box->setFixedWidth(width);
    return box;
}

// Selects the entry that carries the value as its data. A value no entry carries leaves the
// selection alone, and a later save then writes the entry that is shown.
void selectData(QComboBox* box, int value)
{
    const int index = box->findData(value);
    if (index >= 0)
        box->setCurrentIndex(index);
}

// The expected access code comes from the deployment settings, with a built-in default. It is read
// at each check, not kept in the dialog.
QString serviceAccessCode()
{
    return DeploySettings::text(QStringLiteral("Preferences/ServiceCode"), QStringLiteral("317"));
}

} // namespace

// The order matters: buildForm creates the combo boxes and the stack that the later steps fill,
// and createServicePage must come last so that its page lands behind the five ordinary ones.
// Stored preferences are not read here; that waits for loadSettings.
PreferencesDlg::PreferencesDlg(QWidget* parent) : AbsDialogWidget(parent)
{
    buildForm();
    fillCombos();
    fillFonts();
    createServicePage();
}

PreferencesDlg::~PreferencesDlg() = default;

int PreferencesDlg::bottomBarHeight()
{
    // The dialog carries its own Apply and Cancel.
    return 0;
}

void PreferencesDlg::buildForm()
{
    setObjectName("Form");
    setFixedSize(720, 564);
    setWindowTitle(tr("Preference"));

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QHBoxLayout();
    body->setSpacing(0);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(buildNavigation());
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName("stackedWidget");
    // The pages must be added in the order of the buttons in buildNavigation, because the button
    // id is used directly as the stack index: General 0, View 1, Comment 2, Update 3, Plugin 4.
    m_stack->addWidget(buildGeneralPage());
    m_stack->addWidget(buildViewPage());
    m_stack->addWidget(buildCommentPage());
    m_stack->addWidget(buildUpdatePage());
    // An empty page that keeps index 4 taken, so the stack matches the button ids and the service
    // page gets index 5.
    auto* plugin = new QWidget(m_stack);
    plugin->setObjectName("PluginPage");
    m_stack->addWidget(plugin);
    body->addWidget(m_stack, 1);
    outer->addLayout(body, 1);
    outer->addWidget(buildBottom());

    // idClicked reports clicks, not setChecked, so code that checks a button must also set the
    // page, as loadSettings does.
    connect(m_navGroup, &QButtonGroup::idClicked, m_stack, &QStackedWidget::setCurrentIndex);
}

QFrame* PreferencesDlg::buildNavigation()
{
    auto* frame = new QFrame(this);
    frame->setObjectName("PreferencesBtnFrame");
    frame->setFixedWidth(184);
    m_navLayout = new QVBoxLayout(frame);
    m_navLayout->setSpacing(3);
    m_navLayout->setContentsMargins(16, 16, 16, 16);
    m_navGroup = new QButtonGroup(this);
    m_navGroup->setExclusive(true);
    // The position in this list becomes the button id and so the page index. A new entry needs its
    // page at the same place in buildForm.
    const QList<QPair<const char*, QString>> buttons = {{"GeneralBtn", tr("General")},
                                                        {"ViewBtn", tr("View")},
                                                        {"CommentBtn", tr("Comment")},
                                                        {"UpdateBtn", tr("Update")},
                                                        {"PluginBtn", tr("Plugin")}};
    int id = 0;
    // All five buttons go into the layout, also the two hidden below. Hidden items still count in
    // the layout, which checkServiceCode relies on.
    for (const auto& [name, text] : buttons) {
        auto* button = new QPushButton(text, frame);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setFixedHeight(36);
        m_navGroup->addButton(button, id++);
        m_navLayout->addWidget(button);
    }
    // Their pages are still loaded and saved, only not reachable.
    frame->findChild<QPushButton*>("CommentBtn")->hide();
    frame->findChild<QPushButton*>("PluginBtn")->hide();
    // The expanding spacer pushes the service button to the bottom. It is a layout item of its own
    // and is part of the count used in checkServiceCode.
    m_navLayout->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_serviceBtn = new QPushButton(frame);
    m_serviceBtn->setObjectName("serviceEntryBtn");
    m_serviceBtn->setStyleSheet(QStringLiteral("background:transparent"));
    m_serviceBtn->setFixedSize(150, 36);
    // Without keyboard focus the button is passed over by Tab and answers to the mouse.
    m_serviceBtn->setFocusPolicy(Qt::NoFocus);
    m_serviceBtn->setAccessibleName(tr("Service Environment"));
    m_navLayout->addWidget(m_serviceBtn);
    connect(m_serviceBtn, &QPushButton::clicked, this, &PreferencesDlg::onTestFunClicked);
    return frame;
}

// Makes the button row. Each button passes its code on through SigDialogBtn; nothing is saved or
// closed here.
QFrame* PreferencesDlg::buildBottom()
{
    auto* frame = new QFrame(this);
    frame->setObjectName("BottomBtnFrame");
    frame->setFixedHeight(64);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* layout = new QHBoxLayout(frame);
    layout->setSpacing(16);
    layout->setContentsMargins(16, 16, 24, 16);
    layout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* apply = new QPushButton(tr("Apply"), frame);
    apply->setObjectName("PreferApplyBtn");
    apply->setFixedSize(88, 32);
    auto* cancel = new QPushButton(tr("Cancel"), frame);
    cancel->setObjectName("PreferCancelBtn");
    cancel->setFixedSize(88, 32);
    layout->addWidget(apply);
    layout->addWidget(cancel);
    connect(apply, &QPushButton::clicked, this, [this] { emit SigDialogBtn(DialogMgr::BtnApply); });
    connect(cancel, &QPushButton::clicked, this, [this] { emit SigDialogBtn(DialogMgr::BtnCancel); });
    return frame;
}

QWidget* PreferencesDlg::buildGeneralPage()
{
    auto* page = new QWidget();
    page->setObjectName("GeneralPage");
    QVBoxLayout* layout = pageColumn(page);
    layout->addWidget(pageTitle(tr("Open Settings"), "prefTitleLabel", page));
    m_recentSpin = spin("RecentlySpin", 1, 200);
    layout->addWidget(line(page, tr("Documents in Recent Files List"), m_recentSpin));
    m_restoreBox = check("RestoreCBox", tr("Restore the last view settings when reopening documents"));
    layout->addWidget(line(page, {}, m_restoreBox));
    m_lastSessionBox = check("lastSessionCBox", tr("Open the documents from the last session when Orvendel restarts"));
    QWidget* lastSession = line(page, {}, m_lastSessionBox);
    // The hidden box is still filled by loadSettings and read by saveSettings, so the stored
    // choice survives an Apply.
    lastSession->hide();
    layout->addWidget(lastSession);

    layout->addSpacing(16);
    layout->addWidget(pageTitle(tr("Save Setting"), "prefTitleLabel", page));
    m_autoSaveBox = check("AutoSaveCBox", tr("Save files automatically every"));
    m_autoSaveSpin = spin("AutoSaveSpin", 1, 99);
    m_autoSaveSpin->setAccessibleName(tr("Minutes between automatic saves"));
    // Built by hand because line takes a single control, and here the check box and the number
    // share one row.
    auto* autoSave = new QWidget(page);
    autoSave->setFixedHeight(kLineHeight);
    auto* autoSaveRow = new QHBoxLayout(autoSave);
    autoSaveRow->setSpacing(8);
    autoSaveRow->setContentsMargins(0, 0, 0, 0);
    // The casts give the list one element type; a check box pointer and a spin box pointer would
    // not deduce to a common one.
    for (QWidget* w : {static_cast<QWidget*>(m_autoSaveBox), static_cast<QWidget*>(m_autoSaveSpin)}) {
        w->setParent(autoSave);
        w->setFixedHeight(kLineHeight);
        autoSaveRow->addWidget(w);
    }
    autoSaveRow->addWidget(new QLabel(tr("minutes"), autoSave));
    autoSaveRow->addStretch(1);
    layout->addWidget(autoSave);
    // clicked carries the new state but is not sent for setChecked, so loadSettings has to enable
    // or disable the spin box itself.
    connect(m_autoSaveBox, &QCheckBox::clicked, m_autoSaveSpin, &QSpinBox::setEnabled);

    m_autoUploadBox = check("AutoUploadCBox", tr("Auto-upload your local open file to Cloud"));
    auto* tip = new QPushButton();
    tip->setObjectName("UploadTipBtn");
    tip->setFixedSize(16, 16);
    tip->setAccessibleName(tr("About auto-upload"));
    QWidget* upload = line(page, {}, m_autoUploadBox);
    tip->setParent(upload);
    // With an empty caption the row holds the box at 0 and the stretch at 1, so inserting at 1
    // puts the tip right beside the box.
    qobject_cast<QHBoxLayout*>(upload->layout())->insertWidget(1, tip);
    upload->hide();
    layout->addWidget(upload);
    layout->addStretch(1);
    return page;
}

QWidget* PreferencesDlg::buildViewPage()
{
    auto* page = new QWidget();
    page->setObjectName("ViewPage");
    QVBoxLayout* layout = pageColumn(page);
    layout->addWidget(pageTitle(tr("View Setting"), "prefTitleLabel", page));
    m_naviCombo = combo("NaviComBox", 200);
    m_pageLayCombo = combo("PageLayComBox", 200);
    m_zoomCombo = combo("ZoomComBox", 200);
    m_selModeCombo = combo("SelModeComBox", 200);
    const QList<QPair<QString, QComboBox*>> rows = {{tr("Navigation Tab"), m_naviCombo},
                                                    {tr("Default Page Layout"), m_pageLayCombo},
                                                    {tr("Default Zoom"), m_zoomCombo},
                                                    {tr("Default Selection Mode"), m_selModeCombo}};
    auto* grid = new QWidget(page);
    auto* form = new QVBoxLayout(grid);
    form->setSpacing(8);
    form->setContentsMargins(0, 0, 0, 0);
    for (const auto& [caption, box] : rows) {
        // The caption must not be empty: line makes a label just for non-empty text, and the label
        // is used below without a null check.
        QWidget* row = line(grid, caption, box);
        // Captions share one width so the lists line up.
        row->findChild<QLabel*>()->setFixedWidth(180);
        form->addWidget(row);
    }
    layout->addWidget(grid);
    layout->addStretch(1);
    return page;
}

// The button for this page is hidden, but its controls take part in every load and save, so they
// must exist.
QWidget* PreferencesDlg::buildCommentPage()
{
    auto* page = new QWidget();
    page->setObjectName("CommentPage");
    QVBoxLayout* layout = pageColumn(page);
    layout->addWidget(pageTitle(tr("Viewing Comments"), "prefTitleLabel", page));
    m_fontCombo = combo("fontComBox", 200);
    layout->addWidget(line(page, tr("Font"), m_fontCombo));
    m_fontSizeSpin = spin("FontSizeSpin", 5, 72);
    layout->addWidget(line(page, tr("Font Size"), m_fontSizeSpin));
    m_authorEdit = new QLineEdit();
    m_authorEdit->setObjectName("AuthorLEdit");
    m_authorEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_authorEdit->setFixedWidth(200);
    layout->addWidget(line(page, tr("Author"), m_authorEdit));
    layout->addStretch(1);
    return page;
}

QWidget* PreferencesDlg::buildUpdatePage()
{
    auto* page = new QWidget();
    page->setObjectName("UpdatePage");
    QVBoxLayout* layout = pageColumn(page);
    layout->addWidget(pageTitle(tr("Check for Updates"), "prefTitleLabel", page));
    m_updateCombo = combo("UpDetecCombo", 120);
    layout->addWidget(line(page, tr("Updates Detection Frequency"), m_updateCombo));
    QCheckBox* automatic = check("UtomaticallyCBox", tr("Automatically install updates"));
    QWidget* automaticRow = line(page, {}, automatic);
    automaticRow->hide();
    layout->addWidget(automaticRow);
    auto* note = new QLabel(tr("The update will be automatically downloaded and installed in the background (if the "
                               "update is available)"),
                            page);
    note->setObjectName("UpdateNote");
    note->setWordWrap(true);
    note->hide();
    layout->addWidget(note);
    layout->addStretch(1);
    return page;
}

// The navigation, layout, zoom and selection entries carry the stored number as item data, so they
// can be reordered or translated without changing what is saved.
void PreferencesDlg::fillCombos()
{
    m_naviCombo->addItem(tr("Page Only"), 0);
    m_naviCombo->addItem(tr("Bookmarks and Page"), 1);
    m_naviCombo->addItem(tr("Thumbnail and Page"), 2);
    m_pageLayCombo->addItem(tr("Single Page"), 0);
    m_pageLayCombo->addItem(tr("Single Page Scrolling"), 1);
    m_pageLayCombo->addItem(tr("Two Pages"), 2);
    m_pageLayCombo->addItem(tr("Two Pages Scrolling"), 3);
    // List order and stored value differ here: "Actual Size" is first but stored as 2, "Fit
    // Height" is fourth but stored as 0. Using the index in place of the data would save the wrong
    // mode.
    m_zoomCombo->addItem(tr("Actual Size"), 2);
    m_zoomCombo->addItem(tr("Fit Window"), 3);
    m_zoomCombo->addItem(tr("Fit Width"), 1);
    m_zoomCombo->addItem(tr("Fit Height"), 0);
    // All percentages carry the same data, so they are told apart by their text. That text must
    // stay a plain number followed by a percent sign, because saveSettings parses it.
    for (int percent : {10, 25, 50, 75, 100, 200, 400, 800, 1000, 1200, 1600, 2400, 3600, 4800, 6400})
        m_zoomCombo->addItem(QString::number(percent) + QLatin1Char('%'), kZoomPercent);
    m_selModeCombo->addItem(tr("Selection"), 0);
    m_selModeCombo->addItem(tr("Hand"), 1);
    // These entries have no data. "Close" must stay at index 0, and the others must stay plain
    // numbers, since loading matches their text and saving converts it.
    m_updateCombo->addItem(tr("Close"));
    for (const char* days : {"1", "7", "14", "30", "90"})
        m_updateCombo->addItem(QString::fromLatin1(days));
}

// Fills the font list once. If the engine is not there yet or has no names, the list stays empty
// and the next loadSettings tries again; a filled list is left alone, so repeated calls add no
// duplicates.
void PreferencesDlg::fillFonts()
{
    const auto base = PDFBase::instance();
    if (!base)
        return;
    const QStringList names = base->systemFontNames();
    if (!names.isEmpty() && m_fontCombo->count() == 0)
        m_fontCombo->addItems(names);
}

// Resets the dialog to the General page and shows the stored values. Call it before saveSettings:
// until then m_param does not hold the stored record, and a save would write defaults over it.
void PreferencesDlg::loadSettings()
{
    m_navGroup->button(0)->setChecked(true);
    m_stack->setCurrentIndex(0);
    // A dialog made before the font scan ended gets its list now.
    fillFonts();
    // A working copy is edited from here on; the stored record changes when saveSettings hands the
    // copy back.
    m_param = PDFClientConfig::instance()->preferences->preferParam();

    // The spin box clamps to its range of 1 to 200, so a stored 500 is shown as 200 and saved as
    // 200.
    m_recentSpin->setValue(m_param.Recent);
    m_restoreBox->setChecked(m_param.Restore);
    m_lastSessionBox->setChecked(m_param.LastSession);
    m_autoSaveBox->setChecked(m_param.AutoSave);
    m_autoSaveSpin->setValue(m_param.SaveInterval);
    // setChecked sends no clicked signal, so the spin box state is set here to match the box.
    m_autoSaveSpin->setEnabled(m_param.AutoSave);
    m_autoUploadBox->setChecked(m_param.AutoUpload);

    selectData(m_naviCombo, m_param.Navigation);
    selectData(m_pageLayCombo, m_param.PageLay);
    selectData(m_selModeCombo, m_param.SelMode);
    // Looking up the data would stop at the first percentage, 10%, whatever AdjScale says, so the
    // entry is found by text: 200 selects "200%". A text that is not in the list leaves the
    // selection as it was.
    if (m_param.ZoomMod == kZoomPercent)
        m_zoomCombo->setCurrentText(QString::number(m_param.AdjScale) + QLatin1Char('%'));
    else
        selectData(m_zoomCombo, m_param.ZoomMod);

    m_fontCombo->setCurrentText(m_param.CommFont);
    m_fontSizeSpin->setValue(m_param.CommFontSz);
    m_authorEdit->setText(m_param.Author);

    // The "Close" entry is chosen by index because its text depends on the language; other
    // intervals are found by their number, so 14 selects "14".
    if (m_param.Update.CheckDay == kNeverCheck)
        m_updateCombo->setCurrentIndex(0);
    else
        m_updateCombo->setCurrentText(QString::number(m_param.Update.CheckDay));
}

// Collects the controls into m_param and hands the whole record over. The hidden rows and the
// unreachable Comment page are included, so what loadSettings put there is written back too.
void PreferencesDlg::saveSettings()
{
    m_param.Recent = m_recentSpin->value();
    m_param.Restore = m_restoreBox->isChecked();
    m_param.LastSession = m_lastSessionBox->isChecked();
    m_param.AutoSave = m_autoSaveBox->isChecked();
    m_param.SaveInterval = m_autoSaveSpin->value();
    m_param.AutoUpload = m_autoUploadBox->isChecked();

    m_param.Navigation = m_naviCombo->currentData().toInt();
    m_param.PageLay = m_pageLayCombo->currentData().toInt();
    m_param.SelMode = m_selModeCombo->currentData().toInt();
    m_param.ZoomMod = m_zoomCombo->currentData().toInt();
    // With "200%" selected, ZoomMod is 4 and AdjScale becomes 200. For the fit modes and "Actual
    // Size" the earlier AdjScale is kept.
    if (m_param.ZoomMod == kZoomPercent)
        m_param.AdjScale = m_zoomCombo->currentText().remove(QLatin1Char('%')).toInt();

    m_param.CommFont = m_fontCombo->currentText();
    m_param.CommFontSz = m_fontSizeSpin->value();
    m_param.Author = m_authorEdit->text();

    // "Close" is matched by position: its text is translated.
    m_param.Update.CheckDay = m_updateCombo->currentIndex() == 0 ? kNeverCheck : m_updateCombo->currentText().toInt();

    PDFClientConfig::instance()->preferences->setPreferParam(m_param);
}

// Adds the page that shows and switches the service environment. It gets no navigation button;
// checkServiceCode brings it up after a correct code.
void PreferencesDlg::createServicePage()
{
    m_servicePage = new QWidget();
    m_servicePage->setObjectName("ServicePage");
    auto* layout = new QVBoxLayout(m_servicePage);
    layout->setSpacing(8);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);
    auto* produce = new QCheckBox(QStringLiteral("Produce Environment"), m_servicePage);
    produce->setObjectName("produceEnvBox");
    auto* test = new QCheckBox(QStringLiteral("Test Environment"), m_servicePage);
    test->setObjectName("testEnvBox");
    row->addWidget(produce);
    row->addWidget(test);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    // The exclusive group makes the two check boxes act like radio buttons. Id 0 is test and id 1
    // production; checkServiceCode and switchServiceEnvironment depend on these numbers.
    m_serviceGroup = new QButtonGroup(this);
    m_serviceGroup->setExclusive(true);
    m_serviceGroup->addButton(test, 0);
    m_serviceGroup->addButton(produce, 1);
    // Clicks alone trigger the switch, so checking a box from code to show the current state does
    // not change the environment.
    connect(m_serviceGroup, &QButtonGroup::idClicked, this, &PreferencesDlg::switchServiceEnvironment);
    m_stack->addWidget(m_servicePage);
}

// Asks for the access code and passes the entered text to checkServiceCode. Without a
// ServiceEnvironment the click does nothing.
void PreferencesDlg::onTestFunClicked()
{
    if (auto* environment = ServiceEnvironment::instance())
        environment->askAccessCode(this, [this](const QString& text) { checkServiceCode(text); });
}

void PreferencesDlg::checkServiceCode(const QString& text)
{
    auto* environment = ServiceEnvironment::instance();
    // The comparison is exact, including case and spaces. A wrong code ends silently, and the page
    // shown stays as it is.
    if (text != serviceAccessCode() || !environment)
        return;
    // Shows which environment is in use before the page appears.
    m_serviceGroup->button(environment->openTestEnvironment() ? 0 : 1)->setChecked(true);
    // The navigation layout holds five page buttons, the spacer and the service button, 7 items in
    // all, and 7 - 2 = 5 is the stack index of the service page. Adding an item to that layout
    // without adding a page to the stack breaks this match.
    m_stack->setCurrentIndex(m_navLayout->count() - 2);
}

// Id 0 is the test box, so it passes true for the test environment, and id 1 passes false for
// production.
void PreferencesDlg::switchServiceEnvironment(int id)
{
    if (auto* environment = ServiceEnvironment::instance())
        environment->switchTo(id == 0);
}
