/*
 * Shows a strip of round buttons that start a conversion of the current document. At rest only the
 * first button is visible; when the pointer enters, the strip grows and shows the other three, and
 * when it leaves, the strip shrinks back. The row table supplies each button's icon, text and
 * target code, and a click passes that code with the document's path to ConvertInstance.
 * Separately from the strip, each button animates its own width under the pointer.
 */
#include "convert/ConvertTool.h"

#include "app/GuiUtil.h"
#include "convert/ConvertInstance.h"
#include "engine/DocBusinessController.h"

#include "app/DocumentInfo.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

constexpr int kNarrow = 32;
constexpr int kWide = 122;
// Four rows of 32 and three gaps of 8 take 152, the minimum height set in the constructor, so 160
// leaves 8 to spare.
constexpr int kOpenHeight = 160;

// The radius of 16 is half of kNarrow, which makes the 32 by 32 button a circle; change them
// together, here and in kHoverStyle.
const char* const kRestStyle =
    "QToolButton{border: 1px solid #dbdce0;border-radius: 16px;font-size: 12px;background-color: #FFFFFF; "
    "padding-left: 0px}";
const char* const kHoverStyle =
    "QToolButton{border: 1px solid #dbdce0;border-radius: 16px;font-size: 12px;background-color: #FFFFFF; "
    "padding-left: 8px}";

struct ToolRow {
    const char* objectName;
    const char* icon;
    const char* text;
    int target;
};

// Targets are row numbers of the table in Converters.cpp: 0 DOCX, 2 XLSX, 4 PPTX, 6 JPG. The texts
// are only marked here; the constructor translates them under the same context.
const ToolRow kRows[4] = {
    {"wordTool", ":/img/convert/wordTool.svg", QT_TRANSLATE_NOOP("ConvertTool", "PDF To Word"), 0},
    {"excelTool", ":/img/convert/excelTool.svg", QT_TRANSLATE_NOOP("ConvertTool", "PDF To Excel"), 2},
    {"pptTool", ":/img/convert/pptTool.svg", QT_TRANSLATE_NOOP("ConvertTool", "PDF To Powerpoint"), 4},
    {"imageTool", ":/img/convert/imageTool.svg", QT_TRANSLATE_NOOP("ConvertTool", "PDF To Image"), 6},
};

} // namespace

// The animation finds the buttonWidth property by name, and its setter fixes the width, so the
// layout follows each step.
ConvertToolButton::ConvertToolButton(QWidget* parent)
    : QToolButton(parent), m_animation(new QPropertyAnimation(this, "buttonWidth", this))
{
    setAutoRaise(false);
}

void ConvertToolButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    emit enterButton();
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setStyleSheet(QLatin1String(kHoverStyle));
    // Both ends are set anew, so entering during a shrink restarts at 32, not at the current
    // width.
    m_animation->stop();
    m_animation->setStartValue(kNarrow);
    m_animation->setEndValue(kWide);
    m_animation->start();
}

void ConvertToolButton::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    emit leaveButton();
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setStyleSheet(QLatin1String(kRestStyle));
    m_animation->stop();
    m_animation->setStartValue(kWide);
    m_animation->setEndValue(kNarrow);
    m_animation->start();
}

ConvertTool::ConvertTool(QSharedPointer<DocBusinessController> controller, QWidget* parent)
    : QFrame(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("ConvertTool"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(kWide, kOpenHeight);
    setMinimumSize(kWide, 152);
    setMaximumSize(kWide, kOpenHeight);

    auto* column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(8);
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignRight);
    const char* const rowNames[4] = {"horizontalLayout", "horizontalLayout_2", "horizontalLayout_3",
                                     "horizontalLayout_4"};
    for (int i = 0; i < 4; ++i) {
        auto* row = new QHBoxLayout;
        row->setObjectName(QLatin1String(rowNames[i]));
        row->setContentsMargins(0, 0, 0, 0);
        // The stretch sits left of the button, which therefore keeps its right edge and widens to
        // the left.
        row->addStretch();
        auto* button = new ConvertToolButton(this);
        button->setObjectName(QLatin1String(kRows[i].objectName));
        button->setMinimumSize(kNarrow, kNarrow);
        button->setMaximumSize(kWide, kNarrow);
        button->setIcon(GuiUtil::icon(QLatin1String(kRows[i].icon)));
        button->setText(QCoreApplication::translate("ConvertTool", kRows[i].text));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setStyleSheet(QLatin1String(kRestStyle));
        button->setFixedWidth(kNarrow);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
        column->addLayout(row);
        m_buttons[i] = button;
        const int target = kRows[i].target;
        connect(button, &QToolButton::clicked, this, [this, target] {
            if (m_controller)
                ConvertInstance::instance()->convertDocument(m_controller->documentInfo().path(), target);
        });
    }
    column->addStretch();
    // The strip's own enterEvent opens it too; openTool only sets fixed values, so a second call
    // changes nothing.
    connect(m_buttons[0], &ConvertToolButton::enterButton, this, &ConvertTool::openTool);
    for (int i = 1; i < 4; ++i)
        m_buttons[i]->hide();
    setMinimumSize(kNarrow, kNarrow);
    // Replaces the wider limits set above: a closed strip covers just the first button.
    setFixedSize(kNarrow, kNarrow);
}

ConvertTool::~ConvertTool() = default;

int ConvertTool::targetOf(int index)
{
    return index >= 0 && index < 4 ? kRows[index].target : -1;
}

void ConvertTool::openTool()
{
    setFixedSize(kWide, kOpenHeight);
    for (int i = 1; i < 4; ++i)
        m_buttons[i]->show();
    m_open = true;
}

void ConvertTool::closeTool()
{
    setFixedSize(kNarrow, kNarrow);
    for (int i = 1; i < 4; ++i)
        m_buttons[i]->hide();
    m_open = false;
}

void ConvertTool::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    openTool();
    // Sent after the resize, so a directly connected slot sees the strip's new size.
    emit enterTool();
}

void ConvertTool::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    closeTool();
    emit leaveTool();
}
