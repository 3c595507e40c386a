/*
 * Shows a document's properties and permissions on two pages and lets four description fields be
 * edited. The constructor builds empty fields, which it registers by object name in m_fields or,
 * for the permissions, by row in m_securityValues; loadDocumentInfo later fills them through
 * DocumentPropertiesAccess. Apply first asks for the edit permission, then builds a changed
 * DocumentInfo and hands it over together with the old one. Every way out closes the dialog with
 * the same code, BtnClose, so Apply and Cancel are told apart by SigButtonClicked, which is
 * emitted before the close.
 */
#include "widgets/ProPertiesWidget.h"

#include "app/DocumentInfo.h"
#include "app/TempCopyRegistry.h"
#include "engine/DocumentPropertiesAccess.h"
#include "widgets/DialogMgr.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// With no am/pm part in the format, hh counts from 00 to 23.
const char* const DateFormat = "yyyy/MM/dd hh:mm:ss";

using Rows = QList<QPair<QString, QString>>;

QVBoxLayout* column(QWidget* parent, int left = 0, int top = 0, int right = 0, int bottom = 0)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setSpacing(0);
    layout->setContentsMargins(left, top, right, bottom);
    return layout;
}

// A missing value or one that is not a date gives an empty field.
QString dateText(const QVariant& value)
{
    const QDateTime date = value.toDateTime();
    return date.isValid() ? date.toString(DateFormat) : QString();
}

} // namespace

// Builds the form without reading the document; the values appear when loadDocumentInfo is called.
// The document may be null: loading then does nothing and Apply just closes.
ProPertiesWidget::ProPertiesWidget(QSharedPointer<DocumentPropertiesAccess> document, QWidget* parent)
    : AbsDialogWidget(parent), m_document(std::move(document))
{
    setObjectName("ProPertiesWidget");
    setWindowTitle(tr("File Properties"));
    setFixedSize(720, 566);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    auto* main = new QHBoxLayout(this);
    main->setSpacing(0);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(buildLeftArea());
    auto* right = new QVBoxLayout();
    right->setSpacing(0);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(buildRightTopArea());
    right->addWidget(buildRightBelowArea());
    main->addLayout(right);

    // The connections come last because the button group, the page stack and the two buttons are
    // created by the build methods above.
    connect(m_pageButtons, &QButtonGroup::idClicked, m_pages, &QStackedWidget::setCurrentIndex);
    connect(m_applyBtn, &QPushButton::clicked, this, &ProPertiesWidget::onApply);
    connect(m_cancelBtn, &QPushButton::clicked, this, &ProPertiesWidget::onCancel);
}

ProPertiesWidget::~ProPertiesWidget() = default;

int ProPertiesWidget::bottomBarHeight()
{
    // The dialog brings its own row with Apply and Cancel.
    return 0;
}

QFrame* ProPertiesWidget::buildLeftArea()
{
    auto* area = new QFrame(this);
    area->setObjectName("leftAreaFrame");
    area->setFixedSize(184, 566);
    auto* layout = new QVBoxLayout(area);
    layout->setObjectName("leftVBox");
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(3);
    m_pageButtons = new QButtonGroup(this);
    m_pageButtons->setExclusive(true);
    m_descriptionBtn = new QPushButton(tr("  Description"), area);
    m_descriptionBtn->setObjectName("DescriptionBtn");
    m_securityBtn = new QPushButton(tr("  Security"), area);
    m_securityBtn->setObjectName("securityBtn");
    // The ids follow the list, Description 0 and Security 1, and serve directly as page indexes,
    // so buildRightTopArea must add its pages in the same order.
    int id = 0;
    for (QPushButton* button : {m_descriptionBtn, m_securityBtn}) {
        button->setCheckable(true);
        button->setFixedSize(152, 36);
        m_pageButtons->addButton(button, id++);
        layout->addWidget(button);
    }
    m_descriptionBtn->setChecked(true);
    layout->addSpacerItem(new QSpacerItem(184, 458, QSizePolicy::Fixed, QSizePolicy::Expanding));
    return area;
}

QFrame* ProPertiesWidget::buildRightTopArea()
{
    auto* area = new QFrame(this);
    area->setObjectName("rightTopAreaFrame");
    area->setFixedSize(536, 502);
    QVBoxLayout* layout = column(area, 24, 24, 24, 24);
    m_pages = new QStackedWidget(area);
    m_pages->addWidget(buildDescriptionPage());
    m_pages->addWidget(buildSecurityPage());
    m_pages->setCurrentIndex(0);
    layout->addWidget(m_pages);
    return area;
}

QFrame* ProPertiesWidget::buildRightBelowArea()
{
    auto* area = new QFrame(this);
    area->setObjectName("rightBelowAreaFrame");
    area->setFixedSize(536, 64);
    auto* layout = new QHBoxLayout(area);
    layout->setObjectName("rightHBox");
    layout->setContentsMargins(16, 16, 8, 16);
    layout->setSpacing(16);
    // Not translated: the same words stand on every dialog frame's own buttons.
    m_applyBtn = new QPushButton(QStringLiteral("Apply"), area);
    m_applyBtn->setObjectName("fillBtn");
    m_applyBtn->setFixedSize(88, 32);
    m_cancelBtn = new QPushButton(QStringLiteral("Cancel"), area);
    m_cancelBtn->setObjectName("borderBtn");
    m_cancelBtn->setFixedSize(88, 32);
    layout->addSpacerItem(new QSpacerItem(320, 32, QSizePolicy::Expanding, QSizePolicy::Fixed));
    layout->addWidget(m_applyBtn);
    layout->addWidget(m_cancelBtn);
    layout->addSpacerItem(new QSpacerItem(16, 32, QSizePolicy::Fixed, QSizePolicy::Fixed));
    return area;
}

// Makes one read-only, frameless line and registers it in m_fields under its name. The prefix
// decides: "d_titleEdit" is registered, while the caption "d_htitleEdit" and the security rows are
// not. A new description value must therefore not have a name that begins with "d_h", or looking
// it up gives null.
QLineEdit* ProPertiesWidget::addField(QWidget* parent, const QString& objectName, const QString& text)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    edit->setReadOnly(true);
    edit->setFrame(false);
    // Captions and the security rows share names; only the description values are looked up.
    if (!objectName.startsWith(QStringLiteral("d_h")) && !objectName.startsWith(QStringLiteral("s_")))
        m_fields.insert(objectName, edit);
    return edit;
}

// A caption as the name of its value: "Title:" names the title's field "Title".
QString ProPertiesWidget::captionName(const QString& caption)
{
    QString name = caption.trimmed();
    // One colon at the end is dropped; a caption without one is kept as it is.
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

QLineEdit* ProPertiesWidget::addCaption(QWidget* parent, const QString& objectName, const QString& text)
{
    QLineEdit* edit = addField(parent, objectName, text);
    // A caption column beside its values: Tab goes from value to value, row by row.
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAccessibleName(captionName(text));
    return edit;
}

// Stacks the rows of one block, each given as an object name and a text, and shares the height
// equally among them. The rows must not be empty, since their count is the divisor.
QFrame* ProPertiesWidget::buildGroup(QWidget* parent, int height, const Rows& rows, bool captions)
{
    auto* group = new QFrame(parent);
    group->setFixedSize(244, height);
    QVBoxLayout* layout = column(group);
    // Integer division: 194 over 6 rows gives 32 each, and 93 over 3 rows gives 31.
    const int rowHeight = height / int(rows.size());
    for (const auto& [name, text] : rows) {
        QLineEdit* edit = captions ? addCaption(group, name, text) : addField(group, name, text);
        edit->setFixedHeight(rowHeight);
        if (!captions)
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(edit);
    }
    return group;
}

// Builds the page from two separate columns, captions and values, that line up because both use
// the same groups, row counts and heights. The fields stay empty until loadDescription fills them.
QWidget* ProPertiesWidget::buildDescriptionPage()
{
    auto* page = new QWidget();
    page->setObjectName("DescriptionWidget");
    page->setFixedSize(488, 454);
    QVBoxLayout* layout = column(page);
    for (const char* name : {"d_fileNameEdit", "d_filePathEdit"}) {
        QLineEdit* edit = addField(page, name);
        edit->setFixedSize(488, 21);
        layout->addWidget(edit);
    }
    // These two lines have no visible caption, so their accessible names are set by hand. The
    // lookup works because addField has just registered both.
    m_fields.value("d_fileNameEdit")->setAccessibleName(tr("File Name"));
    m_fields.value("d_filePathEdit")->setAccessibleName(tr("Location"));
    layout->addSpacing(8);
    auto* line = new QFrame(page);
    line->setObjectName("lineFrames");
    line->setFixedSize(488, 3);
    layout->addWidget(line);
    layout->addSpacing(3);

    // captions and values must stay parallel, group by group and row by row. Position is their one
    // link: row 2 of group 1 is "Last Modified:" here and "d_modifyEdit" below.
    const QList<Rows> captions = {
        {{"d_hfileSizeEdit", tr("File Size:")},
         {"d_hpageSizeEdit", tr("Page Size:")},
         {"d_hnumberEdit", tr("Number:")},
         {"d_htitleEdit", tr("Title:")},
         {"d_hsubjectEdit", tr("Subject:")},
         {"d_hkeyWordsEdit", tr("Keywords:")}},
        {{"d_hauthorEdit", tr("Author:")}, {"d_hcreatedEdit", tr("Created:")}, {"d_hmodifyEdit", tr("Last Modified:")}},
        {{"d_hproduceEdit", tr("PDF Producer:")},
         {"d_hversionEdit", tr("PDF Version:")},
         {"d_happlicationEdit", tr("PDF Application:")}}};
    const QList<Rows> values = {{{"d_fileSizeEdit", {}},
                                 {"d_pageSizeEdit", {}},
                                 {"d_numberEdit", {}},
                                 {"d_titleEdit", {}},
                                 {"d_subjectEdit", {}},
                                 {"d_keyWordsEdit", {}}},
                                {{"d_authorEdit", {}}, {"d_createdEdit", {}}, {"d_modifyEdit", {}}},
                                {{"d_produceEdit", {}}, {"d_versionEdit", {}}, {"d_applicationEdit", {}}}};
    // One height per group, used for both columns; a group that gains rows needs a larger value to
    // keep its row height.
    const int heights[] = {194, 93, 93};

    auto* area = new QWidget(page);
    area->setFixedSize(488, 398);
    auto* columns = new QHBoxLayout(area);
    columns->setSpacing(0);
    columns->setContentsMargins(0, 0, 0, 0);
    // The first pass builds the whole caption column, the second the whole value column. Comparing
    // the pointer with &captions tells buildGroup which kind of line to make.
    for (const QList<Rows>* side : {&captions, &values}) {
        auto* sideLayout = new QVBoxLayout();
        sideLayout->setSpacing(0);
        sideLayout->setContentsMargins(0, 0, 0, 0);
        for (int g = 0; g < 3; ++g) {
            sideLayout->addWidget(buildGroup(area, heights[g], side->at(g), side == &captions));
            sideLayout->addSpacerItem(new QSpacerItem(244, 4, QSizePolicy::Fixed, QSizePolicy::Fixed));
        }
        sideLayout->addStretch();
        columns->addLayout(sideLayout);
    }
    layout->addWidget(area);
    layout->addStretch();
    // Each value is named by the caption on its row.
    for (int g = 0; g < 3; ++g) {
        for (int row = 0; row < captions.at(g).size(); ++row)
            m_fields.value(values.at(g).at(row).first)->setAccessibleName(captionName(captions.at(g).at(row).second));
    }

    // addField makes every line read-only, so the editable ones are opened afterwards. They are
    // the same four that applyFields writes back; a further editable field must be added in both
    // places.
    for (const char* name : {"d_titleEdit", "d_subjectEdit", "d_keyWordsEdit", "d_authorEdit"}) {
        m_fields.value(name)->setReadOnly(false);
        m_fields.value(name)->setFrame(true);
    }
    return page;
}

// Lists nine permissions, captions on the left and answers on the right. The answers are blank
// until loadSecurity sets them.
QWidget* ProPertiesWidget::buildSecurityPage()
{
    auto* page = new QWidget();
    page->setObjectName("SecurityWidget");
    page->setFixedSize(488, 454);
    QVBoxLayout* layout = column(page);
    auto* title = new QLabel(tr("File Restriction Summary"), page);
    title->setObjectName("s_titleLable");
    title->setFixedSize(488, 28);
    layout->addWidget(title);
    layout->addSpacing(8);

    auto* area = new QFrame(page);
    area->setObjectName("s_middleArea");
    area->setFixedSize(486, 410);
    auto* columns = new QHBoxLayout(area);
    columns->setSpacing(0);
    columns->setContentsMargins(0, 0, 0, 0);
    // The order here fixes the row numbers: loadSecurity lists its permissions in the same order,
    // and a row added, moved or removed must be changed there too.
    const QStringList captions = {tr("Print:"),
                                  tr("Modify Document:"),
                                  tr("Document Assembly:"),
                                  tr("Content Copying:"),
                                  tr("Content Copying For Accessibility:"),
                                  tr("Page Extraction:"),
                                  tr("Comment:"),
                                  tr("Fill In The Form:"),
                                  tr("Signature:")};
    for (bool captionSide : {true, false}) {
        auto* side = new QWidget(area);
        side->setFixedSize(238, 410);
        QVBoxLayout* sideLayout = captionSide ? column(side, 8, 0, 0, 0) : column(side, 0, 0, 8, 0);
        for (const QString& caption : captions) {
            // The lines of one column all share an object name, so a single answer cannot be found
            // by name; m_securityValues keeps them by row instead.
            QLineEdit* edit =
                captionSide ? addCaption(side, QStringLiteral("s_Edit"), caption) : addField(side, "s_Edits");
            edit->setFixedHeight(32);
            if (!captionSide) {
                edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // The answer takes its caption as accessible name, because the caption itself is a
                // separate line in the other column.
                edit->setAccessibleName(captionName(caption));
                m_securityValues.append(edit);
            }
            sideLayout->addWidget(edit);
        }
        sideLayout->addSpacerItem(new QSpacerItem(238, 108, QSizePolicy::Fixed, QSizePolicy::Expanding));
        columns->addWidget(side);
    }
    layout->addWidget(area);
    layout->addStretch();
    return page;
}

QLineEdit* ProPertiesWidget::securityValue(int row) const
{
    // A row outside the list gives null; row 0 is the answer for printing.
    return m_securityValues.value(row);
}

// Uses steps of 1024 and always two decimals: 1536 bytes give "1.50 KB" and 1048576 bytes give
// "1.00 MB". There is no plain byte unit, so 512 bytes read "0.50 KB".
QString ProPertiesWidget::fileSizeText(qint64 bytes)
{
    constexpr qint64 MiB = 1048576;
    constexpr qint64 GiB = 1073741824;
    if (bytes < MiB)
        return QString::number(double(bytes) / 1024, 'f', 2) + QStringLiteral(" KB");
    if (bytes < GiB)
        return QString::number(double(bytes) / MiB, 'f', 2) + QStringLiteral(" MB");
    return QString::number(double(bytes) / GiB, 'f', 2) + QStringLiteral(" GB");
}

QString ProPertiesWidget::pageSizeText() const
{
    // A width or height of zero or less counts as no page size and leaves the field blank.
    const QSizeF size = m_document->currentPageSize();
    if (size.isEmpty())
        return {};
    // Page sizes are in points, 72 to the inch, and an inch is 25.4 mm. A page of 595 by 842
    // points gives 209.9 and 297.04, shown as "210mm x 297mm".
    const auto mm = [](double points) { return QString::number(points / 72 * 25.4, 'f', 0); };
    return mm(size.width()) + QStringLiteral("mm") + QStringLiteral(" x ") + mm(size.height()) + QStringLiteral("mm");
}

// Fills both pages from the document's current state. Calling it again overwrites what was typed
// into the editable fields.
void ProPertiesWidget::loadDocumentInfo()
{
    if (!m_document)
        return;
    loadDescription();
    loadSecurity();
}

void ProPertiesWidget::loadDescription()
{
    const DocumentInfo info = m_document->documentInfo();
    bool fromCopy = false;
    // The path shown can differ from the one in the document info: resolveTempCopyPath may replace
    // it and reports through fromCopy whether a copy was involved.
    const QString path = resolveTempCopyPath(info.path(), &fromCopy);
    // For a temporary document whose path was not resolved from a copy, the location stays blank;
    // the file name and size are still shown.
    const bool hidePath = m_document->isTemporaryDocument() && !fromCopy;
    m_fields.value("d_fileNameEdit")->setText(QFileInfo(path).fileName());
    m_fields.value("d_filePathEdit")->setText(hidePath ? QString() : path);
    // The size is read from the file system for the resolved path. If no such file exists,
    // QFileInfo reports 0 and the field says "0.00 KB".
    m_fields.value("d_fileSizeEdit")->setText(fileSizeText(QFileInfo(path).size()));
    m_fields.value("d_pageSizeEdit")->setText(pageSizeText());
    m_fields.value("d_numberEdit")->setText(QString::number(info.pageCount()));
    m_fields.value("d_titleEdit")->setText(info.info(DocumentInfo::Title).toString());
    m_fields.value("d_subjectEdit")->setText(info.info(DocumentInfo::Subject).toString());
    m_fields.value("d_keyWordsEdit")->setText(info.info(DocumentInfo::Keywords).toString());
    m_fields.value("d_authorEdit")->setText(info.info(DocumentInfo::Author).toString());
    m_fields.value("d_createdEdit")->setText(dateText(info.info(DocumentInfo::CreationDate)));
    m_fields.value("d_modifyEdit")->setText(dateText(info.info(DocumentInfo::ModDate)));
    m_fields.value("d_produceEdit")->setText(info.info(DocumentInfo::Producer).toString());
    // The version is stored as ten times its number, so 17 becomes 1.7 and is shown as "PDF-1.7".
    m_fields.value("d_versionEdit")
        ->setText(QStringLiteral("PDF-%1").arg(QString::number(info.version() / 10.0, 'g', 6)));
    m_fields.value("d_applicationEdit")->setText(info.info(DocumentInfo::Creator).toString());
    // setText leaves the cursor at the end, which would scroll a long path or title to its tail;
    // position 0 shows the beginning.
    for (QLineEdit* edit : std::as_const(m_fields))
        edit->setCursorPosition(0);
}

void ProPertiesWidget::loadSecurity()
{
    const DocumentInfo info = m_document->documentInfo();
    // Nine answers in the order of the captions in buildSecurityPage. The loop below runs over the
    // rows and indexes this array, so it must never have fewer entries than there are rows.
    const bool allowed[] = {
        info.isPrintPermission(),    info.isEditPermission(),          info.isPageManagePermission(),
        info.isCopyTextPermission(), info.isAccessibilityPermission(), info.isExtractPermission(),
        info.isCommentPermission(),  info.isFillFormPermission(),      info.isFormOrCommentPermission()};
    for (int i = 0; i < m_securityValues.size(); ++i)
        m_securityValues.at(i)->setText(allowed[i] ? tr("Allowed") : tr("Not allowed"));
}

void ProPertiesWidget::onApply()
{
    // With no document, or one closed in the meantime, there is nothing to change, and the dialog
    // closes without emitting SigButtonClicked.
    if (!m_document || !m_document->hasOpenDocument()) {
        DialogMgr::close(dialogId(), DialogMgr::BtnClose);
        return;
    }
    // The dialog stays while the permission prompt (if any) is answered; a refusal closes it.
    m_document->requestPermission(PermissionOperation::Edit, false, this, [this](bool allowed) {
        // The fields are read in applyFields, after the answer, so the text that counts is the one
        // standing there at that moment.
        if (allowed)
            applyFields();
        else
            DialogMgr::close(dialogId(), DialogMgr::BtnClose);
    });
}

// Runs once editing is allowed. It hands over the old and the new properties together, then
// announces Apply and closes.
void ProPertiesWidget::applyFields()
{
    const DocumentInfo oldInfo = m_document->documentInfo();
    // Starting from a copy keeps every property that has no editable field, such as the producer
    // and the creation date.
    DocumentInfo newInfo = oldInfo;
    newInfo.setInfo(DocumentInfo::Title, m_fields.value("d_titleEdit")->text());
    newInfo.setInfo(DocumentInfo::Author, m_fields.value("d_authorEdit")->text());
    newInfo.setInfo(DocumentInfo::Keywords, m_fields.value("d_keyWordsEdit")->text());
    newInfo.setInfo(DocumentInfo::Subject, m_fields.value("d_subjectEdit")->text());
    // The modification date is set to now on every Apply, even when none of the four texts was
    // changed.
    newInfo.setInfo(DocumentInfo::ModDate, QDateTime::currentDateTime());
    m_document->changeProperties(oldInfo, newInfo);
    // Emitted while the dialog is still open, because the close code below is the same as after
    // Cancel.
    emit SigButtonClicked(DialogMgr::BtnApply);
    DialogMgr::close(dialogId(), DialogMgr::BtnClose);
}

// Leaves the document untouched; whatever was typed into the fields is not passed on.
void ProPertiesWidget::onCancel()
{
    emit SigButtonClicked(DialogMgr::BtnCancel);
    DialogMgr::close(dialogId(), DialogMgr::BtnClose);
}
