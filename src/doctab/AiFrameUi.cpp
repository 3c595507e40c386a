/*
 * Builds the widget tree of the AI panel and fills in its texts. setupUi lays out a network error
 * strip above a framed column, which holds the title row and a stack of three pages, each built by
 * its own helper. The helpers store the widgets in the Ui members, so the stack must exist before
 * the page helpers run and the pages before retranslateUi writes their texts. Widgets belong to
 * their Qt parents, and layouts and spacers to the layout they are added to. No signals are
 * connected here.
 */
#include "doctab/AiFrameUi.h"

#include "doctab/FileLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Created without an owner; the layout it is added to takes it over.
QSpacerItem* hSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The height is a preferred size, not a minimum: the Expanding policy lets the gap grow, and also
// shrink to nothing in a short panel.
QSpacerItem* vSpacer(int height)
{
    return new QSpacerItem(20, height, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// The parent owns the widget, so no caller deletes it. The name is what style sheet rules select
// by, and changing one breaks its rule.
template <typename W> W* make(QWidget* parent, const char* name)
{
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Sets no picture. The fixed square holds the place, so the layout does not shift when an icon is
// put in.
QLabel* iconLabel(QWidget* parent, const char* name, int side)
{
    auto* label = make<QLabel>(parent, name);
    label->setFixedSize(side, side);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A row holding one widget between two expanding spacers.
QHBoxLayout* centredRow(const char* name, QWidget* widget)
{
    // Made without a parent; the caller's addLayout takes it over together with the spacers.
    auto* row = new QHBoxLayout();
    row->setObjectName(QLatin1String(name));
    row->addItem(hSpacer());
    row->addWidget(widget);
    row->addItem(hSpacer());
    return row;
}

} // namespace

// Expects to run once on a frame that has no layout yet. An object name the frame already carries
// is kept.
void AiFrame::Ui::setupUi(QFrame* frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("AiFrame"));
    frame->resize(320, 587);
    // Equal minimum and maximum pin the width at 320, while the height of 587 is just a starting
    // size.
    frame->setMinimumWidth(320);
    frame->setMaximumWidth(320);
    auto* outer = new QVBoxLayout(frame);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    // Sits outside the page stack, so it can be shown above whichever page is open.
    netErrorFrame = make<QFrame>(frame, "netErrorFrame");
    netErrorFrame->setFrameShape(QFrame::StyledPanel);
    netErrorFrame->setFrameShadow(QFrame::Raised);
    auto* errorRow = new QHBoxLayout(netErrorFrame);
    errorRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    errorRow->setSpacing(8);
    errorRow->setContentsMargins(0, 9, 0, 9);
    netError = iconLabel(netErrorFrame, "netError", 16);
    netErrorText = make<QLabel>(netErrorFrame, "netErrorText");
    errorRow->addItem(hSpacer());
    errorRow->addWidget(netError);
    errorRow->addWidget(netErrorText);
    errorRow->addItem(hSpacer());
    outer->addWidget(netErrorFrame);

    aiframe = make<QFrame>(frame, "aiframe");
    aiframe->setFrameShape(QFrame::StyledPanel);
    aiframe->setFrameShadow(QFrame::Raised);
    auto* column = new QVBoxLayout(aiframe);
    column->setObjectName(QStringLiteral("verticalLayout_6"));
    outer->addWidget(aiframe);
    column->addLayout(setupTitle(aiframe));

    aiStackedWidget = make<QStackedWidget>(aiframe, "aiStackedWidget");
    // The order of these calls gives the page indexes and must match AiFrame::Page: sign-in 0,
    // start 1, conversation 2.
    aiStackedWidget->addWidget(setupSignInPage());
    aiStackedWidget->addWidget(setupStartPage());
    aiStackedWidget->addWidget(setupConversationPage());
    column->addWidget(aiStackedWidget);
    // Comes after all the pages because it writes to their labels and buttons without checking for
    // null.
    retranslateUi(frame);
    // Opens on the start page; a stack left to itself would show index 0, the sign-in page.
    aiStackedWidget->setCurrentIndex(1);
}

// Returns a layout that still needs adding to the column. The spacer pushes the two buttons to the
// right edge.
QHBoxLayout* AiFrame::Ui::setupTitle(QFrame* frame)
{
    auto* title = new QHBoxLayout();
    title->setObjectName(QStringLiteral("horizontalLayout_2"));
    aiIcon20 = iconLabel(frame, "aiIcon20", 20);
    label = make<QLabel>(frame, "label");
    aiOption = make<QPushButton>(frame, "AiOption");
    aiOption->setFixedSize(16, 16);
    aiClose = make<QPushButton>(frame, "AiClose");
    aiClose->setFixedSize(16, 16);
    // The two buttons have no text, so screen readers depend on these names.
    aiOption->setAccessibleName(QCoreApplication::translate("AiFrame", "Options"));
    aiClose->setAccessibleName(QCoreApplication::translate("AiFrame", "Close"));
    title->addWidget(aiIcon20);
    title->addWidget(label);
    title->addItem(hSpacer());
    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addWidget(aiOption);
    buttons->addWidget(aiClose);
    title->addLayout(buttons);
    return title;
}

// The page takes aiStackedWidget as its parent, so setupUi has to create the stack first.
QWidget* AiFrame::Ui::setupSignInPage()
{
    auto* page = make<QWidget>(aiStackedWidget, "page");
    auto* column = new QVBoxLayout(page);
    column->setObjectName(QStringLiteral("verticalLayout_4"));
    logInAiIcon80 = iconLabel(page, "logInAiIcon80", 80);
    welcomeLabel = make<QLabel>(page, "welcomeLabel");
    // Changing a copy of the label's own font keeps its family and size and alters just the
    // weight.
    QFont bold = welcomeLabel->font();
    bold.setWeight(QFont::Bold);
    welcomeLabel->setFont(bold);
    welcomeLabel->setAlignment(Qt::AlignCenter);
    aiLogin = make<QPushButton>(page, "aiLogin");
    aiLogin->setFixedSize(147, 32);
    label9 = make<QLabel>(page, "label_9");
    label9->setWordWrap(true);
    // This gap and its twin of 40 below share the spare height equally, which centres the icon,
    // greeting and button and leaves the description at the bottom.
    column->addItem(vSpacer(40));
    column->addLayout(centredRow("horizontalLayout_4", logInAiIcon80));
    column->addWidget(welcomeLabel);
    column->addLayout(centredRow("horizontalLayout_6", aiLogin));
    column->addItem(vSpacer(40));
    column->addWidget(label9);
    return page;
}

// Two equal gaps of 137 around the icon and texts push the file label and the start button to the
// lower edge.
QWidget* AiFrame::Ui::setupStartPage()
{
    auto* page = make<QWidget>(aiStackedWidget, "page_2");
    auto* column = new QVBoxLayout(page);
    column->setObjectName(QStringLiteral("verticalLayout_3"));
    beginAiIcon80 = iconLabel(page, "beginAiIcon80", 80);
    helloLabel = make<QLabel>(page, "helloLabel");
    helloLabel->setAlignment(Qt::AlignCenter);
    label3 = make<QLabel>(page, "label_3");
    label3->setAlignment(Qt::AlignCenter);
    label3->setWordWrap(true);
    fileLabel = make<FileLabel>(page, "fileLabel");
    startButton = make<QPushButton>(page, "startButton");
    // The height is fixed, but the width follows the page up to 280.
    startButton->setFixedHeight(36);
    startButton->setMaximumWidth(280);
    column->addItem(vSpacer(137));
    column->addLayout(centredRow("horizontalLayout_5", beginAiIcon80));
    column->addWidget(helloLabel);
    column->addWidget(label3);
    column->addItem(vSpacer(137));
    column->addWidget(fileLabel);
    auto* buttonColumn = new QVBoxLayout();
    buttonColumn->setObjectName(QStringLiteral("verticalLayout_5"));
    buttonColumn->addWidget(startButton);
    column->addLayout(buttonColumn);
    return page;
}

// The list takes the height the input field leaves over.
QWidget* AiFrame::Ui::setupConversationPage()
{
    auto* page = make<QWidget>(aiStackedWidget, "page_3");
    auto* column = new QVBoxLayout(page);
    column->setObjectName(QStringLiteral("verticalLayout"));
    aiListView = make<QListView>(page, "aiListView");
    aiTextEdit = make<QTextEdit>(page, "aiTextEdit");
    aiListView->setAccessibleName(QCoreApplication::translate("AiFrame", "Conversation"));
    aiTextEdit->setAccessibleName(QCoreApplication::translate("AiFrame", "Question"));
    // The Fixed policy keeps the field from stretching with the page; its height stays between the
    // 40 and 144 set below.
    aiTextEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    aiTextEdit->setMinimumHeight(40);
    aiTextEdit->setMaximumHeight(144);
    aiTextEdit->setContextMenuPolicy(Qt::NoContextMenu);
    aiTextEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(aiListView);
    column->addWidget(aiTextEdit);
    return page;
}

// Touches texts alone, so it can be run again after a language change. AiFrame::tr looks them up
// in the AiFrame context, the same one the accessible names spell out by hand.
void AiFrame::Ui::retranslateUi(QFrame* frame)
{
    frame->setWindowTitle(AiFrame::tr("Widget"));
    netErrorText->setText(AiFrame::tr("Current network error, please try again later"));
    label->setText(AiFrame::tr("Orvendel AI"));
    welcomeLabel->setText(AiFrame::tr("Welcome to Orvendel AI"));
    aiLogin->setText(AiFrame::tr("Log In Or Sign up"));
    label9->setText(AiFrame::tr(
        "Orvendel AI is a document-based artificial intelligence assistant that helps you read documents better by "
        "providing intelligent tips and suggestions. You can also summarize and communicate documents through it. "
        "With continuous improvement and enhancement of its functions and capabilities, it will become your "
        "reliable PDF AI assistant"));
    helloLabel->setText(AiFrame::tr("Hello, I'm Orvendel PDF AI"));
    label3->setText(AiFrame::tr(
        "To use AI, you need to upload the document to Orvendel PDF Cloud. After uploading, you can summarize the "
        "document and quickly understand the content of the PDF through Q&A"));
    startButton->setText(AiFrame::tr("Start"));
}
