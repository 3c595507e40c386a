/*
 * Builds the option dialogs for spreadsheet, text-like and image targets and carries their options
 * between the settings store and the controls. Each concrete constructor creates its controls and
 * ends with loadStored, which hands the custom record to the virtual applyArguments; resetting
 * takes the same path with the built-in record. Saving runs the other way: saveArguments copies
 * the stored record, lets fillArguments overwrite what the controls show, and stores the result
 * under the dialog's group. The two OCR dialogs share a base that also translates between list
 * rows and language codes, because the rows may be sorted by translated name.
 */
#include "convert/ConvertSettings.h"

#include "app/ConvertConfig.h"
#include "app/GuiUtil.h"
#include "app/PDFClientConfig.h"
#include "app/PdfConvertConfig.h"
#include "convert/OcrDownloadWidget.h"
#include "widgets/DialogMgr.h"
#include "widgets/OvdComboBoxCheck.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <lintaro/Lintaro.h>

#include <algorithm>

namespace {

// Both the row of "Disable OCR Recognition" in the mode list and the value stored for it, so the
// order of that list must not change.
constexpr int kOcrDisabled = 2;
// Valid codes run from 0 to 15. The position of a name in the table below is its code, and the
// codes are what gets stored, so reordering the names would change the meaning of saved settings.
constexpr int kLanguageCount = 16;

// The OCR languages by code.
const char* const kLanguageNames[kLanguageCount] = {
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Arabic"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Chinese Simplified"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Chinese Traditional"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Dutch"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "English"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "French"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "German"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Indonesian"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Italian"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Japanese"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Korean"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Portuguese"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Russian"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Spanish"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Thai"),
    QT_TRANSLATE_NOOP("ConvertSettingDialog", "Turkish"),
};

const char* const kHintStyle = "color:rgb(102, 103, 105)\n";
// This comes to 412 px, the width left for the text beside the prompt icon.
constexpr int kHintWidth = 432 - 16 - 4; // the row less the icon and the spacing

// Wraps the hint when the face at hand draws it wider than its row (Linux sans faces run wider
// than the one the dialogs were laid out for); returns the height this adds.
int fitHint(QLabel* hint, int lineHeight)
{
    const QFontMetrics metrics(hint->font());
    if (metrics.horizontalAdvance(hint->text()) <= kHintWidth)
        return 0;
    hint->setWordWrap(true);
    // Measures the wrapped text at the row's width; the 1000 is only a generous height limit. If a
    // hint with a line height of 18 wraps to 34 px, the label is fixed at 34 and 16 is returned,
    // and the caller has to add that to its own fixed height or the rows would be squeezed.
    const int height = metrics.boundingRect(QRect(0, 0, kHintWidth, 1000), Qt::TextWordWrap, hint->text()).height();
    const int extra = qMax(0, height - lineHeight);
    hint->setFixedHeight(lineHeight + extra);
    return extra;
}

ConvertConfig* store()
{
    return PDFClientConfig::instance()->conversion;
}

// Gives null both for empty data and for data without such a record, so callers need a single
// check.
PdfConvertConfig* recordOf(const TovraData& data)
{
    return data ? data->getArguments<PdfConvertConfig>() : nullptr;
}

// A group of the form: vertical, the given spacing, 24 px at the sides.
QVBoxLayout* sideGroup(const QString& name, int spacing)
{
    // Made without a parent; it gets its owner when the caller adds it to another layout.
    auto* group = new QVBoxLayout;
    group->setObjectName(name);
    group->setSpacing(spacing);
    group->setContentsMargins(24, 0, 24, 0);
    return group;
}

QSpacerItem* fixedGap(int height)
{
    // The layout that receives the spacer through addItem takes ownership of it.
    return new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
}

QVBoxLayout* outerLayout(const QString& name, QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setObjectName(name);
    // With no spacing of its own, the distances between groups come only from the fixedGap items,
    // which keeps the dialog heights predictable.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 24, 0, 12);
    return layout;
}

} // namespace

// ---- ConvertSettingDialog ----

ConvertSettingDialog::ConvertSettingDialog(QWidget* parent) : AbsDialogWidget(parent)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::All, QPalette::Window, Qt::white);
    setPalette(palette);
    // Without this flag Qt would not fill the widget with the window colour set in the palette
    // above.
    setAutoFillBackground(true);
    // No parent: the frame puts it into its bottom bar.
    m_reset = new QPushButton(tr("Reset"));
    m_reset->setObjectName(QStringLiteral("RestoreDefault"));
    m_reset->setFixedSize(88, 32);
    connect(m_reset, &QPushButton::clicked, this, &ConvertSettingDialog::restoreDefaults);
}

ConvertSettingDialog::~ConvertSettingDialog()
{
    // Null if a parent has already deleted the button, so only a button that is still alive is
    // released here.
    if (m_reset)
        m_reset->deleteLater();
}

QWidget* ConvertSettingDialog::bottomWidget()
{
    return m_reset;
}

// Calls the virtual applyArguments, so it must run from the constructor of the concrete class and
// after its controls exist; in a base constructor the call would not reach the override. Without a
// record the controls keep the state the constructor gave them.
void ConvertSettingDialog::loadStored()
{
    const TovraData data = store()->convertArguments(true);
    if (const PdfConvertConfig* config = recordOf(data))
        applyArguments(*config);
}

// Fills the controls from the built-in options. Nothing is written to the store, so closing the
// dialog without saveArguments keeps the custom options.
void ConvertSettingDialog::restoreDefaults()
{
    const TovraData data = store()->convertArguments(false);
    if (const PdfConvertConfig* config = recordOf(data))
        applyArguments(*config);
}

void ConvertSettingDialog::saveArguments()
{
    // Start from what is stored, so the fields this dialog has no control for keep their values.
    TovraData data = TovraData::create();
    auto* config = data->createArguments<PdfConvertConfig>();
    // Leaves before anything is saved, so the stored options stay as they were.
    if (!config)
        return;
    const TovraData storedData = store()->convertArguments(true);
    if (const PdfConvertConfig* stored = recordOf(storedData)) {
        // The copy goes field by field. A field added to PdfConvertConfig has to be added here as
        // well, or saving from these dialogs would pass on the new record's initial value instead
        // of the stored one.
        config->Ocr = stored->Ocr;
        config->OcrLanguages = stored->OcrLanguages;
        config->ExcelConvert = stored->ExcelConvert;
        config->ImageConvert = stored->ImageConvert;
        config->ImageQuality = stored->ImageQuality;
        config->ImageZOOM = stored->ImageZOOM;
        config->ImageBorder = stored->ImageBorder;
        config->pdfAFormat = stored->pdfAFormat;
    }
    // Must follow the copy: the overrides write over the stored values, and some of them look at
    // the copied value to decide whether to keep it, as with ExcelConvert 1 or a mode that is off
    // the list.
    fillArguments(*config);
    store()->saveConvertArguments(saveGroup(), data);
}

QLabel* ConvertSettingDialog::heading(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFixedHeight(22);
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

QWidget* ConvertSettingDialog::bottomLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("CovertLineFrame"));
    line->setFixedHeight(24);
    line->setFrameShape(QFrame::StyledPanel);
    line->setFrameShadow(QFrame::Raised);
    return line;
}

QLabel* ConvertSettingDialog::promptIcon(QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("prompt"));
    icon->setFixedSize(16, 16);
    icon->setPixmap(GuiUtil::icon(QStringLiteral(":/img/convert/prompt.svg")).pixmap(16, 16));
    return icon;
}

// ---- OcrSettingDialog ----

OcrSettingDialog::OcrSettingDialog(QWidget* parent) : ConvertSettingDialog(parent) {}

// Has to run before the derived constructor lays out m_ocr, m_languages and m_hint, which are null
// until then, and before loadStored, which needs the row-to-code table. The hint gets its object
// name and its place from the derived dialog.
void OcrSettingDialog::buildOcrControls(bool sortLanguages)
{
    m_ocr = new QComboBox(this);
    m_ocr->setObjectName(QStringLiteral("ocr"));
    m_ocr->setFixedSize(432, 32);
    m_ocr->addItems({tr("All Files"), tr("Only Scanned PDF"), tr("Disable OCR Recognition")});
    m_ocr->setCurrentIndex(0);

    m_languages = new OvdComboBoxCheck(this);
    m_languages->setObjectName(QStringLiteral("languages"));
    m_languages->setFixedSize(432, 32);
    // Keeps the code attached to its translated name while the entries are sorted.
    struct Entry {
        QString name;
        int code;
    };
    QList<Entry> entries;
    for (int code = 0; code < kLanguageCount; ++code)
        entries.append({QCoreApplication::translate("ConvertSettingDialog", kLanguageNames[code]), code});
    // Sorting uses the translated names, so the row order can differ from one interface language
    // to another. If a translation puts German first, row 0 holds code 6 and m_rowCode[0] is 6.
    // Unsorted, row and code are the same number.
    if (sortLanguages)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.name.compare(b.name, Qt::CaseSensitive) < 0; });
    // Sorted rows are not codes: the store keeps codes, so rows are mapped both ways.
    QStringList names;
    m_rowCode.clear();
    for (const Entry& entry : entries) {
        names.append(entry.name);
        m_rowCode.append(entry.code);
    }
    m_languages->addCheckItems(names);
    // Collected in row order, not code order, so that each library name stands at the same
    // position as its row in the list.
    QStringList libraryNames;
    for (int code : std::as_const(m_rowCode))
        libraryNames << QString::fromLatin1(lintaro::languageName(code));
    markMissingLanguages(m_languages, libraryNames);
    connect(m_languages, &OvdComboBoxCheck::checkOneLanguages, this, &OcrSettingDialog::warnLastLanguage);

    m_hint = new QLabel(tr("More than three languages will slow down OCR recognition speed."), this);
    m_hint->setStyleSheet(QString::fromLatin1(kHintStyle));
    // Connected after the first setCurrentIndex, so the handler does not run while the controls
    // are still being built.
    connect(m_ocr, &QComboBox::currentIndexChanged, this, &OcrSettingDialog::OnCurrentIndexChanged);
}

void OcrSettingDialog::OnCurrentIndexChanged(int index)
{
    // An index of -1, meaning no mode is selected, also leaves the list enabled.
    m_languages->setEnabled(index != kOcrDisabled);
}

void OcrSettingDialog::warnLastLanguage()
{
    DialogMgr::showMessage(QStringLiteral("warning"), QStringLiteral("Select at least one language."),
                           DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
}

void OcrSettingDialog::applyArguments(const PdfConvertConfig& config)
{
    // A row out of range leaves the list without a selection.
    m_ocr->setCurrentIndex(config.Ocr >= 0 && config.Ocr < m_ocr->count() ? config.Ocr : -1);
    // Called directly because Qt emits currentIndexChanged only when the row really changes;
    // applying the mode already shown would otherwise not refresh the languages list.
    OnCurrentIndexChanged(m_ocr->currentIndex());
    m_ocrOn = config.Ocr != kOcrDisabled;
    // Earlier checks are dropped first, as the loop below only adds checks and would otherwise
    // merge two records.
    m_languages->clearChecks();
    for (const QString& text : config.OcrLanguages) {
        bool ok = false;
        // Languages are stored as decimal codes in text form. "4" becomes code 4, English, and
        // m_rowCode.indexOf finds the row that shows it. Text that is not a number, or a code such
        // as "16", is skipped.
        const int code = text.toInt(&ok);
        if (ok && code >= 0 && code < kLanguageCount)
            m_languages->setItemChecked(int(m_rowCode.indexOf(code)));
    }
}

void OcrSettingDialog::fillArguments(PdfConvertConfig& config)
{
    // With no mode selected (a stored value off the list) the stored mode stays.
    if (m_ocr->currentIndex() >= 0)
        config.Ocr = m_ocr->currentIndex();
    // Follows the mode that ends up in the record, which is the stored one when the list has no
    // selection. Modes 0 and 1 count as on, anything else as off.
    m_ocrOn = config.Ocr == 0 || config.Ocr == 1;
    // The list reports its checked rows as text, and each row is turned back into its code: if row
    // 0 shows German, "0" is saved as "6". The whole list is replaced, also while OCR is disabled,
    // so the checks are still there when OCR is turned on again.
    QStringList codes;
    for (const QString& row : m_languages->checkedIndexes())
        codes.append(QString::number(m_rowCode.value(row.toInt())));
    config.OcrLanguages = codes;
}

// ---- ExcelSetting ----

ExcelSetting::ExcelSetting(QWidget* parent) : OcrSettingDialog(parent)
{
    setObjectName(QStringLiteral("ExcelSetting"));
    setFixedSize(480, 318);
    auto* layout = outerLayout(QStringLiteral("verticalLayout_4"), this);

    auto* sheets = sideGroup(QStringLiteral("verticalLayout"), 8);
    sheets->addWidget(heading(tr("Conversion settings"), QStringLiteral("label"), this));
    m_singleSheet = new QRadioButton(tr("Create single worksheet for the document"), this);
    m_singleSheet->setObjectName(QStringLiteral("singleSheet"));
    QFont small = m_singleSheet->font();
    small.setPointSize(9);
    m_singleSheet->setFont(small);
    // Both radio buttons have this dialog as parent, so Qt's automatic exclusivity unchecks one
    // when the other is checked; no button group is needed.
    m_eachTable = new QRadioButton(tr("Create worksheet for each table"), this);
    m_eachTable->setObjectName(QStringLiteral("eachTable"));
    sheets->addWidget(m_singleSheet);
    sheets->addWidget(m_eachTable);
    layout->addLayout(sheets);
    layout->addItem(fixedGap(16));

    // Passing true lists the languages by translated name. The call comes before the layouts below
    // because they take the widgets it creates.
    buildOcrControls(true);
    auto* ocr = sideGroup(QStringLiteral("verticalLayout_2"), 8);
    ocr->addWidget(heading(tr("OCR Recognition"), QStringLiteral("label_2"), this));
    ocr->addWidget(m_ocr);
    layout->addLayout(ocr);
    layout->addItem(fixedGap(16));

    auto* languages = sideGroup(QStringLiteral("verticalLayout_3"), 8);
    languages->addWidget(heading(tr("Languages Recognition"), QStringLiteral("label_3"), this));
    languages->addWidget(m_languages);
    layout->addLayout(languages);
    layout->addItem(fixedGap(4));

    auto* hint = new QHBoxLayout;
    hint->setObjectName(QStringLiteral("horizontalLayout"));
    hint->setSpacing(4);
    hint->setContentsMargins(24, 0, 24, 0);
    m_hint->setObjectName(QStringLiteral("label_4"));
    hint->addWidget(promptIcon(this), 0, Qt::AlignTop);
    hint->addWidget(m_hint, 1);
    layout->addLayout(hint);
    layout->addWidget(bottomLine(this));
    // Set a second time because the extra height is known only once the hint exists and can be
    // measured. With no wrapping the height stays at 318.
    setFixedSize(480, 318 + fitHint(m_hint, 18));

    setWindowTitle(tr("Convert to Excel"));
    // Last, so that all controls are in place when the stored values arrive.
    loadStored();
}

void ExcelSetting::applyArguments(const PdfConvertConfig& config)
{
    // The shared OCR controls are set first, then the worksheet choice. A value other than 0, 1 or
    // 2 leaves the radio buttons as they are.
    OcrSettingDialog::applyArguments(config);
    // 0 and 1 both put every table on one sheet (1 without the empty row between tables).
    if (config.ExcelConvert == 0 || config.ExcelConvert == 1)
        m_singleSheet->setChecked(true);
    else if (config.ExcelConvert == 2)
        m_eachTable->setChecked(true);
}

void ExcelSetting::fillArguments(PdfConvertConfig& config)
{
    OcrSettingDialog::fillArguments(config);
    // Keeps the difference between 0 and 1, which look the same in the dialog. A stored 1 with the
    // single sheet still chosen stays 1; a stored 2 changed to the single sheet becomes 0;
    // choosing a sheet for each table gives 2. With neither button checked the copied value
    // remains.
    if (m_eachTable->isChecked())
        config.ExcelConvert = 2;
    else if (m_singleSheet->isChecked() && config.ExcelConvert != 1)
        config.ExcelConvert = 0;
}

int ExcelSetting::saveGroup() const
{
    return ConvertConfig::ExcelGroup;
}

// ---- WordSetting ----

WordSetting::WordSetting(int target, QWidget* parent) : OcrSettingDialog(parent)
{
    setObjectName(QStringLiteral("WordSetting"));
    setMinimumWidth(480);
    setMaximumWidth(482);
    auto* layout = outerLayout(QStringLiteral("verticalLayout_4"), this);
    // Passing false keeps the languages in code order, so here the row number equals the code.
    buildOcrControls(false);

    auto headingOf = [this](const QString& text, const QString& name) {
        QLabel* label = heading(text, name, this);
        label->setFixedSize(432, 22);
        QFont font = label->font();
        font.setPointSize(10);
        label->setFont(font);
        return label;
    };
    auto* ocr = sideGroup(QStringLiteral("verticalLayout_3"), 8);
    ocr->addWidget(headingOf(tr("OCR Recognition"), QStringLiteral("label")));
    ocr->addWidget(m_ocr);
    layout->addLayout(ocr);
    layout->addItem(fixedGap(16));

    auto* languagesPart = sideGroup(QStringLiteral("verticalLayout_2"), 4);
    auto* languages = new QVBoxLayout;
    languages->setObjectName(QStringLiteral("verticalLayout"));
    languages->setSpacing(8);
    languages->addWidget(headingOf(tr("Languages Recognition"), QStringLiteral("label_2")));
    languages->addWidget(m_languages);
    languagesPart->addLayout(languages);
    auto* hint = new QHBoxLayout;
    hint->setObjectName(QStringLiteral("horizontalLayout"));
    // No side margins are set, unlike in the Excel dialog, because this row sits inside a group
    // that already has the 24 px.
    hint->setSpacing(4);
    m_hint->setObjectName(QStringLiteral("label_3"));
    m_hint->setFixedHeight(20);
    hint->addWidget(promptIcon(this), 0, Qt::AlignTop);
    hint->addWidget(m_hint, 1);
    languagesPart->addLayout(hint);
    layout->addLayout(languagesPart);
    layout->addWidget(bottomLine(this));
    // The 20 matches the hint height set above, so fitHint returns only what wrapping adds to it.
    // The height is fixed before the resize below, which reads it back through height().
    setFixedHeight(224 + fitHint(m_hint, 20));
    resize(482, height());

    // Indexed by the target number: 0 gives "docx" and 12 gives "rtf". The bound of 15 in the next
    // statement must follow the length of this table. A target outside it gives an empty suffix.
    static const char* const suffixes[] = {"docx", "doc", "xlsx", "xls", "pptx", "ppt",  "jpg", "jpeg",
                                           "png",  "bmp", "tiff", "txt", "rtf",  "epub", "pdf"};
    const QString suffix = target >= 0 && target < 15 ? QString::fromLatin1(suffixes[target]) : QString();
    setWindowTitle(tr("Convert to Word (.%1)").arg(suffix));
    loadStored();
}

int WordSetting::saveGroup() const
{
    // The same group whatever the target, so the targets that open this dialog share one set of
    // OCR options.
    return ConvertConfig::WordGroup;
}

// ---- ImageSetting ----

ImageSetting::ImageSetting(int target, QWidget* parent) : ConvertSettingDialog(parent), m_target(target)
{
    setObjectName(QStringLiteral("ImageSetting"));
    setFixedWidth(480);
    setMinimumHeight(188);
    setMaximumHeight(194);
    resize(480, 194);
    auto* layout = outerLayout(QStringLiteral("verticalLayout_5"), this);

    auto* pages = sideGroup(QStringLiteral("verticalLayout"), 8);
    pages->addWidget(heading(tr("Image Setting"), QStringLiteral("label"), this));
    m_pageToImage = new QRadioButton(tr("Each page of the PDF as separate images"), this);
    m_pageToImage->setObjectName(QStringLiteral("pageToImage"));
    m_pageToImage->setFixedHeight(20);
    // Checked up front, so the button is on even when no record is found or the stored
    // ImageConvert is not 1.
    m_pageToImage->setChecked(true);
    pages->addWidget(m_pageToImage);
    layout->addLayout(pages);
    layout->addItem(fixedGap(16));

    auto* quality = sideGroup(QStringLiteral("verticalLayout_2"), 8);
    quality->addWidget(heading(tr("Image Quality"), QStringLiteral("label_2"), this));
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout_4"));
    m_quality = new QComboBox(this);
    m_quality->setObjectName(QStringLiteral("imageQuality"));
    // Together with the 16 px icon this leaves 8 px of the 432 px row for the spacing.
    m_quality->setFixedSize(408, 32);
    // The row number is stored, not the resolution: choosing 300 saves 5, and row 0 keeps the
    // original DPI. New entries belong at the end, or saved settings would point to other
    // resolutions.
    m_quality->addItems({tr("Keep Original DPI"), QStringLiteral("72"), QStringLiteral("96"), QStringLiteral("120"),
                         QStringLiteral("150"), QStringLiteral("300"), QStringLiteral("450"), QStringLiteral("600"),
                         QStringLiteral("1200")});
    QLabel* icon = promptIcon(this);
    icon->setToolTip(
        tr("Using a higher DPI when converting documents\nmay result in software freeze or slower conversion."));
    row->addWidget(m_quality);
    row->addWidget(icon);
    quality->addLayout(row);
    layout->addLayout(quality);
    layout->addWidget(bottomLine(this));

    // Alone in an exclusive group: once checked it stays checked.
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_group->addButton(m_pageToImage, 1);
    connect(m_group, &QButtonGroup::idClicked, this, &ImageSetting::slotButtonGroupClicked);

    setWindowTitle(tr("Convert to Image"));
    loadStored();
}

void ImageSetting::slotDefaultClicked()
{
    restoreDefaults();
}

void ImageSetting::slotButtonGroupClicked(int) {}

void ImageSetting::OnColorClicked()
{
    const QColor color = QColorDialog::getColor(Qt::white, this, QString());
    // Cancelling the colour dialog returns an invalid colour, and the previous choice is then
    // kept. The colour lives only in this object; fillArguments does not write it to the record.
    if (color.isValid())
        m_color = color;
}

void ImageSetting::applyArguments(const PdfConvertConfig& config)
{
    // A stored row off the list is shown as no selection. fillArguments then skips the field, so
    // confirming without choosing a resolution keeps the stored value.
    m_quality->setCurrentIndex(
        config.ImageQuality >= 0 && config.ImageQuality < m_quality->count() ? config.ImageQuality : -1);
    if (config.ImageConvert == 1)
        m_pageToImage->setChecked(true);
}

void ImageSetting::fillArguments(PdfConvertConfig& config)
{
    // Only the resolution is taken from the controls. The other image fields, such as ImageZOOM
    // and ImageBorder, keep the values saveArguments copied from the store.
    if (m_quality->currentIndex() >= 0)
        config.ImageQuality = m_quality->currentIndex();
}

int ImageSetting::saveGroup() const
{
    return ConvertConfig::ImageGroup;
}
