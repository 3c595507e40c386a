/*
 * Builds the dialog that picks the pages to extract and the options for it, and reports each
 * choice by signal. A page set from the combo box or a typed range goes out through
 * pageSelectFinished; the resulting selection comes back through onItemSelectChange or
 * setSelectedPages, which switch the Extract button on or off. The dialog extracts nothing itself:
 * extractPages carries only the two options, so its receiver must already hold the selection.
 * Several signals of the child widgets are emitted by hand, because Qt sends none when a value is
 * set again or a button is checked by code.
 */
#include "pages/PageExtractWidget.h"

#include "app/PdfHelpers.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "widgets/DefaultPaintLineEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The layout has no parent yet; it gets one when the caller adds it to another layout.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

PageExtractWidget::PageExtractWidget(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : BaseModalDialog(parent), m_controller(controller)
{
    // Registering the type lets the parameter also travel through queued connections.
    qRegisterMetaType<PageExtractParam>();
    setTitle(tr("Extract"));
    // The shadow margin is added on both sides, so the visible body stays 480 by 342.
    setFixedSize(480 + 2 * shadowMargin(), 342 + 2 * shadowMargin());
    setObjectName(QStringLiteral("pageExtract"));
    setupUi();

    // The connections follow setupUi because it creates the widgets, and so that filling them does
    // not run the slots.
    connect(m_customLineEdit, &QLineEdit::textChanged, this, &PageExtractWidget::onRangeTextChanged);
    connect(m_customLineEdit, &QLineEdit::editingFinished, this, &PageExtractWidget::onRangeEditingFinished);
    connect(m_buttonGroup, &QButtonGroup::buttonClicked, this, &PageExtractWidget::onRangeModeClicked);
    connect(m_pageCombo, &QComboBox::currentIndexChanged, this, &PageExtractWidget::onSelectPageChange);
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] { emit closeDialog(Cancelled); });
    connect(m_extractBtn, &QPushButton::clicked, this, &PageExtractWidget::onExtractClicked);
    // The combo box took index 0 inside setupUi, before it was connected, so the signal is
    // repeated here to run onSelectPageChange for all pages.
    emit m_pageCombo->currentIndexChanged(0);
}

void PageExtractWidget::setupUi()
{
    auto* content = new QVBoxLayout(contentWidget());
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);

    auto* frame = new QFrame(contentWidget());
    frame->setObjectName(QStringLiteral("pageExtractFrame"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(24, 24, 24, 24);
    frameLayout->setSpacing(16);

    auto* rangeFrame = new QFrame(frame);
    auto* rangeLayout = new QVBoxLayout(rangeFrame);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rangeLayout->setSpacing(8);
    auto* rangeLabel = new QLabel(tr("Page Range"), rangeFrame);
    rangeLabel->setObjectName(QStringLiteral("pageRangeLabel"));
    rangeLayout->addWidget(rangeLabel, 0, Qt::AlignLeft);

    QHBoxLayout* allRow = row(6);
    m_allPageRadio = new QRadioButton(rangeFrame);
    m_allPageRadio->setObjectName(QStringLiteral("allPageRadio"));
    m_allPageRadio->setFixedSize(16, 16);
    // The radio button has no text of its own, so screen readers need this name.
    m_allPageRadio->setAccessibleName(tr("Page Set"));
    m_pageCombo = new QComboBox(rangeFrame);
    m_pageCombo->setFixedHeight(32);
    m_pageCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The order is fixed by the switch in onSelectPageChange, which works on the index: 1 is
    // landscape, 2 portrait, 3 even, 4 odd. A new entry in between would shift the meaning of
    // those after it.
    m_pageCombo->addItems({tr("All pages"), tr("Landscape pages"), tr("Portrait pages"), tr("Even pages"), tr("Odd pages")});
    allRow->addWidget(m_allPageRadio, 0, Qt::AlignLeft);
    allRow->addWidget(m_pageCombo);
    rangeLayout->addLayout(allRow);

    QHBoxLayout* customRow = row(6);
    m_customRadio = new QRadioButton(rangeFrame);
    m_customRadio->setObjectName(QStringLiteral("customRadio"));
    m_customRadio->setFixedSize(16, 16);
    m_customRadio->setAccessibleName(tr("Custom"));
    m_customLabel = new QLabel(tr("Custom"), rangeFrame);
    m_customLabel->setFixedHeight(20);
    m_customLabel->setEnabled(false);
    // The text with 200 is only a start value; onRangeEditingFinished sets one with the real page
    // count.
    m_customLineEdit = new DefaultPaintLineEdit(QStringLiteral(" / 200"), QColor(153, 154, 155), rangeFrame);
    m_customLineEdit->setObjectName(QStringLiteral("customLineEdit"));
    m_customLineEdit->setFixedHeight(28);
    m_customLineEdit->setProperty("state", QStringLiteral("normal"));
    m_customLineEdit->setEnabled(false);
    // Only digits, commas and hyphens can be typed, and an empty text is allowed. The pattern does
    // not check order or page numbers: "9-5" and "999" get through and are left to
    // parsePageRanges.
    m_customLineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-,0-9]*")), m_customLineEdit));
    m_exampleLabel = new QLabel(tr("eg:1,5-9,12"), rangeFrame);
    m_exampleLabel->setEnabled(false);
    m_toolTipLabel = new QLabel(rangeFrame);
    m_toolTipLabel->setObjectName(QStringLiteral("toolTipLabel"));
    m_toolTipLabel->setFixedSize(16, 16);
    m_toolTipLabel->setEnabled(false);
    m_toolTipLabel->setToolTip(
        tr("If you want to extract pages 3,5,8, please enter \"3,5,8\" in the\r\n text box.\r\nIf you want to extract "
           "pages from 3 to 8, please enter \"3-8\" \r\nin the text box."));
    for (QWidget* widget : std::initializer_list<QWidget*>{m_customRadio, m_customLabel, m_customLineEdit,
                                                           m_exampleLabel, m_toolTipLabel})
        customRow->addWidget(widget, 0, Qt::AlignLeft);
    customRow->addSpacerItem(new QSpacerItem(20, 32, QSizePolicy::Expanding, QSizePolicy::Minimum));
    rangeLayout->addLayout(customRow);
    m_buttonGroup = new QButtonGroup(this);
    // The group makes the two radio buttons exclude each other and gives them the one
    // buttonClicked signal that onRangeModeClicked listens to.
    m_buttonGroup->setExclusive(true);
    m_buttonGroup->addButton(m_customRadio);
    m_buttonGroup->addButton(m_allPageRadio);
    frameLayout->addWidget(rangeFrame);

    auto* optionsFrame = new QFrame(frame);
    auto* optionsLayout = new QVBoxLayout(optionsFrame);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(8);
    auto* moreLabel = new QLabel(tr("More Options"), optionsFrame);
    moreLabel->setObjectName(QStringLiteral("extractMoreLabel"));
    moreLabel->setFixedHeight(22);
    optionsLayout->addWidget(moreLabel, 0, Qt::AlignLeft);
    m_deleteCheckBox = new QCheckBox(tr("Delete pages after extracting"), optionsFrame);
    m_deleteCheckBox->setObjectName(QStringLiteral("deleteCheckBox"));
    m_deleteCheckBox->setFixedHeight(20);
    m_separateCheckBox = new QCheckBox(tr("Extract pages as separate files"), optionsFrame);
    m_separateCheckBox->setObjectName(QStringLiteral("separateCheckBox"));
    m_separateCheckBox->setFixedHeight(20);
    for (QCheckBox* box : {m_deleteCheckBox, m_separateCheckBox}) {
        QHBoxLayout* boxRow = row(6);
        boxRow->addWidget(box);
        optionsLayout->addLayout(boxRow);
    }
    frameLayout->addWidget(optionsFrame);
    // Checking by code sends no click, so onRangeModeClicked does not run. That is why the custom
    // widgets were disabled one by one above, to match this start state.
    m_allPageRadio->setChecked(true);
    content->addWidget(frame);

    auto* line = new QFrame(contentWidget());
    line->setObjectName(QStringLiteral("pageExtractBottomLine"));
    line->setFixedHeight(1);
    content->addWidget(line);

    QHBoxLayout* buttons = row(12);
    buttons->setContentsMargins(0, 16, 24, 16);
    buttons->addStretch();
    m_extractBtn = new QPushButton(tr("Extract"), contentWidget());
    m_extractBtn->setObjectName(QStringLiteral("fillBtn"));
    m_extractBtn->setFixedSize(88, 32);
    m_cancelBtn = new QPushButton(tr("Cancel"), contentWidget());
    m_cancelBtn->setObjectName(QStringLiteral("borderBtn"));
    m_cancelBtn->setFixedSize(88, 32);
    buttons->addWidget(m_extractBtn);
    buttons->addWidget(m_cancelBtn);
    content->addLayout(buttons);
}

// Gives 0 without a controller or a view, so the loops and range checks built on it see an empty
// document.
int PageExtractWidget::pageCount() const
{
    const QSharedPointer<DocumentView> view = m_controller ? DocumentView::of(m_controller) : nullptr;
    return view ? view->pageCount() : 0;
}

// Turns the chosen page set into a list of zero-based page indexes and sends it out. An index
// outside 1 to 4 keeps every page.
void PageExtractWidget::onSelectPageChange(int index)
{
    QList<int> pages;
    const int count = pageCount();
    for (int i = 0; i < count; ++i) {
        // The controller needs no test here: without one the count is 0 and the loop does not run.
        const PDFPage* page = m_controller->page(i);
        // A page that cannot be had counts as 0 by 0, so it is left out of the landscape set and
        // kept in the portrait set.
        const double width = page ? page->viewWidth() : 0;
        const double height = page ? page->viewHeight() : 0;
        bool keep = true;
        switch (index) {
        case 1:
            keep = width > height;
            break;
        case 2:
            keep = height >= width; // a square page counts as portrait
            break;
        case 3:
            // The index starts at 0, so index 1 is page 2, an even page.
            keep = i % 2 == 1;
            break;
        case 4:
            keep = i % 2 == 0;
            break;
        default:
            break;
        }
        if (keep)
            pages.append(i);
    }
    emit pageSelectFinished(pages);
}

void PageExtractWidget::onItemSelectChange(int count)
{
    m_extractBtn->setEnabled(count > 0);
}

void PageExtractWidget::onRangeModeClicked(QAbstractButton* button)
{
    const bool custom = button == m_customRadio;
    m_pageCombo->setEnabled(!custom);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_customLabel, m_exampleLabel, m_toolTipLabel, m_customLineEdit})
        widget->setEnabled(custom);
    if (!custom) {
        // The combo box index has not changed, so it would send nothing by itself. Repeating the
        // signal replaces the typed selection with the page set.
        emit m_pageCombo->currentIndexChanged(m_pageCombo->currentIndex());
        // Without the blocker, clearing the text would run onRangeTextChanged, which would send
        // the result of an empty range over the page set just chosen.
        const QSignalBlocker blocker(m_customLineEdit);
        m_customLineEdit->clear();
    }
}

// The typed text stays as it is; a text the normalisation would change shows the error state.
void PageExtractWidget::onRangeTextChanged()
{
    // parsePageRanges may rewrite the text it is given, so it works on a copy and the user's
    // typing is not disturbed.
    const QString typed = m_customLineEdit->text();
    QString normalised = typed;
    emit pageSelectFinished(parsePageRanges(normalised, pageCount(), false));
    m_customLineEdit->setProperty("state", normalised == typed ? QStringLiteral("normal") : QStringLiteral("error"));
    // Qt does not apply style sheet rules again when a dynamic property changes; removing and
    // restoring the style makes the new state visible.
    m_customLineEdit->style()->unpolish(m_customLineEdit);
    m_customLineEdit->style()->polish(m_customLineEdit);
}

void PageExtractWidget::onRangeEditingFinished()
{
    // This comes before the enabled test, so the page count is refreshed even while the field is
    // disabled.
    m_customLineEdit->setDefaultText(QStringLiteral(" \\ %1").arg(pageCount()));
    if (!m_customLineEdit->isEnabled())
        return;
    QString normalised = m_customLineEdit->text();
    emit pageSelectFinished(parsePageRanges(normalised, pageCount(), false));
    // Here the normalised text does replace the typed one. If the two differ, textChanged fires,
    // and onRangeTextChanged sends the selection again and updates the error state.
    m_customLineEdit->setText(normalised);
}

QString PageExtractWidget::rangeText(QList<int> pageIndexes)
{
    return pageRangesText(std::move(pageIndexes));
}

// Shows a selection made elsewhere: an empty list falls back to the "All pages" set, any other
// list appears as a custom range.
void PageExtractWidget::setSelectedPages(const QList<int>& pageIndexes)
{
    m_extractBtn->setEnabled(!pageIndexes.isEmpty());
    if (pageIndexes.isEmpty()) {
        // setChecked below sends no click, so the signal is emitted by hand to let
        // onRangeModeClicked enable and disable the right widgets.
        emit m_buttonGroup->buttonClicked(m_allPageRadio);
        m_customLineEdit->clear();
        m_pageCombo->setCurrentIndex(0);
        // setCurrentIndex sends nothing if the index was already 0, so this makes sure the list of
        // all pages goes out in either case.
        emit m_pageCombo->currentIndexChanged(0);
        m_allPageRadio->setChecked(true);
        return;
    }
    // This must come before onRangeEditingFinished, which returns early while the line edit is
    // disabled.
    emit m_buttonGroup->buttonClicked(m_customRadio);
    m_customLineEdit->setText(rangeText(pageIndexes));
    m_customRadio->setChecked(true);
    onRangeEditingFinished();
}

void PageExtractWidget::onExtractClicked()
{
    PageExtractParam param;
    param.separateFiles = m_separateCheckBox->isChecked();
    param.deleteAfter = m_deleteCheckBox->isChecked();
    // Sent before closeDialog, so a directly connected receiver has handled the request by the
    // time the dialog is told to close.
    emit extractPages(param);
    emit closeDialog(Confirmed);
}

// Answers the dialog from code by clicking its own buttons, so the same slots run as for a user. A
// confirmation while Extract is disabled goes to the base class, since a click on a disabled
// button does nothing.
void PageExtractWidget::answer(int code)
{
    if (code == Confirmed && m_extractBtn->isEnabled())
        m_extractBtn->click();
    else if (code == Cancelled)
        m_cancelBtn->click();
    else
        BaseModalDialog::answer(code);
}
