/*
 * Builds a scrollable column of headed card sections and turns a click on a card into a file
 * dialog followed by a hand-over. The constructor fills the sections through addSection(), which
 * also appends each button to m_cards; the click handlers are then connected by position in that
 * list, so the order of the sections and cards is part of the wiring. AI, edit and OCR cards send
 * path and operator through WidgetSignalsManager, conversion cards call ConvertInstance, and the
 * last card goes straight to the Create-PDF menu object.
 */
#include "mainwindow/ToolsView.h"

#include "app/CoreHelpers.h"
#include "convert/ConvertInstance.h"
#include "convert/CreatePdfMenu.h"
#include "mainwindow/ToolsCenterWidget.h"
#include "mainwindow/ToolsFlowLayout.h"
#include "widgets/ToolsItemButton.h"
#include "widgets/ToolsViewData.h"
#include "widgets/WidgetSignalsManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QStringList kConvertLine{QStringLiteral("Convert PDF format documents to")};

} // namespace

ToolsView::ToolsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ToolsView"));
    m_createPdfMenu = new CreatePdfMenu(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the frame follow the width of the view, which is what makes the cards wrap again when
    // the window is resized.
    m_scrollArea->setWidgetResizable(true);
    layout->addWidget(m_scrollArea);

    auto* frame = new QFrame(m_scrollArea);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    m_center = new ToolsCenterWidget(frame);
    m_center->setObjectName(QStringLiteral("pConvertViewCenter"));
    // A smaller view scrolls instead of squeezing the page. At 720 the left margin leaves 690 for
    // the cards: two of 299 with 18 between them take 616, a third would need 933.
    m_center->setMinimumSize(720, 560);
    frameLayout->addWidget(m_center);
    m_scrollArea->setWidget(frame);

    auto* column = new QVBoxLayout(m_center);
    column->setContentsMargins(30, 30, 0, 0);
    column->setSpacing(0);

    // A card added, removed or moved in these calls shifts the indexes used by the connections
    // below, and a section does the same to sectionLayout().
    addSection(QStringLiteral("PDF AI"), "pPDFAILabel",
               {{"pChatWithPDFButton", "Chat with PDF", 80, {QStringLiteral("Intelligent document processing")}}},
               false);
    addSection(QStringLiteral("Edit"), "pEditLabel",
               {{"pPDFEditButton", "PDF Edit", 80, {QStringLiteral("Edit PDF document")}},
                {"pOCRButton", "OCR", 80, {QStringLiteral("Convert document to editable text")}}},
               false);
    addSection(QStringLiteral("Convert"), "pConvertLabel",
               {{"pPDFToWordButton", "PDF to Word", 96, kConvertLine + QStringList{QStringLiteral("Word format")}},
                {"pPDFToExcelButton", "PDF to Excel", 96, kConvertLine + QStringList{QStringLiteral("Excel format")}},
                {"pPDFToPPTButton", "PDF to Powerpoint", 96,
                 kConvertLine + QStringList{QStringLiteral("Powerpoint format")}},
                {"pPDFToImageButton", "PDF to Image", 96, kConvertLine + QStringList{QStringLiteral("Image format")}}},
               false);
    addSection(QStringLiteral("Create PDF"), "pCreatePDFLabel",
               {{"pCreatePDFButton", "Create PDF", 80, {QStringLiteral("From Word/Execl/Powerpoint/Image")}}}, true);
    // Takes up the spare height, so the sections stay together at the top of a tall window.
    column->addSpacerItem(new QSpacerItem(0, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Cards in order: Chat with PDF, PDF Edit, OCR, four conversions, Create PDF.
    connect(m_cards.at(0), &QToolButton::clicked, this, [this] { openWithOperator(OpenFollowUp::AiAssistant); });
    connect(m_cards.at(1), &QToolButton::clicked, this, [this] { openWithOperator(OpenFollowUp::EditMode); });
    connect(m_cards.at(2), &QToolButton::clicked, this, [this] { openWithOperator(OpenFollowUp::Ocr); });
    // One target for each conversion card, in card order: i = 2 connects card 5, PDF to
    // Powerpoint, with target 4. The lambda copies the value because this array is gone by the
    // time a card is clicked.
    const int targets[] = {0, 2, 4, 6};
    for (int i = 0; i < 4; ++i)
        connect(m_cards.at(3 + i), &QToolButton::clicked, this, [this, target = targets[i]] { convertWithTarget(target); });
    connect(m_cards.at(7), &QToolButton::clicked, m_createPdfMenu, &CreatePdfMenu::onCreateFromFile);
}

void ToolsView::addSection(const QString& heading, const char* labelName, const QList<Card>& cards, bool last)
{
    // The cast relies on the constructor having put a QVBoxLayout on m_center before the first
    // section is added.
    auto* column = static_cast<QVBoxLayout*>(m_center->layout());
    auto* label = new QLabel(heading, m_center);
    label->setObjectName(QLatin1String(labelName));
    label->setFixedHeight(24);
    column->addWidget(label);
    column->addSpacing(14);

    auto* outer = new QFrame(m_center);
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QFrame(outer);
    auto* flow = new ToolsFlowLayout(inner, 0, 18, 16);
    outerLayout->addWidget(inner);
    for (const Card& card : cards) {
        auto* button = new ToolsItemButton(m_center);
        button->setObjectName(QLatin1String(card.objectName));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(48, 48));
        button->setFixedSize(299, card.height);
        button->setText(QLatin1String(card.title));
        button->setDescription(card.lines);
        // Adding the button to the flow moves it from m_center to the inner frame, the widget that
        // the layout manages.
        flow->addWidget(button);
        m_cards.append(button);
    }
    column->addWidget(outer);
    // The last section needs no gap of its own, as the expanding spacer follows it.
    if (!last)
        column->addSpacing(30);
    m_sections.append(flow);
}

void ToolsView::openWithOperator(OpenFollowUp operatorType)
{
    const QString path = selectOpenFile(this, tr("Open PDF File"), tr("PDF files %1").arg(QStringLiteral("(*.pdf)")));
    // An empty path means that no file was chosen, so nothing is sent.
    if (path.isEmpty())
        return;
    // Path and operator travel in one value, so the receiver can open the file first and still
    // know what to apply to it.
    const QVariant value = QVariant::fromValue(ToolsViewData{path, operatorType});
    WidgetSignalsManager::instance()->sendWidget(QString(), QStringLiteral("openFileWithOperator"), value);
}

void ToolsView::convertWithTarget(int target)
{
    const QStringList files =
        selectOpenFiles(this, QStringLiteral("Open File"), QStringLiteral("All supported formats (*.pdf)"));
    if (files.isEmpty())
        return;
    ConvertInstance::instance()->showBatchConvert(files, target);
}
