/*
 * Builds the content of a message box: an icon on the left and a text above a tip on the right.
 * The box has a fixed width, so the setters for text and tip measure their string, fix the label's
 * height and then let updateHeight resize the whole box. The icon is drawn from an SVG resource
 * and has no part in those measurements beyond a minimum height.
 */
#include "widgets/TextDialogWidget.h"

#include "app/GuiUtil.h"
#include "widgets/DialogMgr.h"
#include "widgets/WindowAccessible.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {
// The row leaves 480 - 24 - 24 (margins) - 48 (icon) - 12 (spacing) = 372 pixels for text, so this
// must stay below that and change with the layout numbers in the constructor.
constexpr int kTextWidth = 370;
constexpr int kMinLineHeight = 24;

QString iconPath(int type)
{
    switch (type) {
    case DialogMgr::IconSuccess: return QStringLiteral(":/img/common/tip-checked.svg");
    case DialogMgr::IconWarning: return QStringLiteral(":/img/common/tip-warn.svg");
    case DialogMgr::IconError: return QStringLiteral(":/img/common/tip-error.svg");
    case DialogMgr::IconQuestion:
        return QStringLiteral(":/img/common/tip-question.svg");
    default: return {};
    }
}
} // namespace

TextDialogWidget::TextDialogWidget(QWidget* parent) : AbsDialogWidget(parent)
{
    setObjectName("TextDialogWidget");
    // WindowAccessible looks for this property on a dialog's content and then gives the dialog the
    // alert role.
    setProperty(WindowAccessible::kQuestionProperty, true);
    setFixedWidth(480);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(48, 48);
    m_tipLabel = new QLabel(this);
    m_tipLabel->setObjectName("DlgTipLab");
    m_tipLabel->setWordWrap(true);
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName("DlgTextLab");
    m_textLabel->setWordWrap(true);

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout = new QHBoxLayout();
    m_rowLayout->setSpacing(12);
    m_rowLayout->setContentsMargins(24, 24, 24, 20);
    m_mainLayout->addLayout(m_rowLayout);
    m_rowLayout->addWidget(m_iconLabel, 0, Qt::AlignTop);
    m_textColumn = new QVBoxLayout();
    m_textColumn->setSpacing(4);
    m_textColumn->setContentsMargins(0, 0, 0, 0);
    m_textColumn->addWidget(m_textLabel);
    m_textColumn->addWidget(m_tipLabel);
    m_rowLayout->addLayout(m_textColumn);

    // The button's number is dropped: whichever button is clicked, the dialog closes with
    // BtnClose. The dialog id is read at the click, not at construction.
    connect(this, &AbsDialogWidget::SigButtonClicked, this,
            [this](int) { DialogMgr::close(dialogId(), DialogMgr::BtnClose); });
}

void TextDialogWidget::setText(const QString& text)
{
    m_textLabel->clear();
    m_textLabel->setText(text);
    const int h = GuiUtil::textHeightPx(text, 14, kTextWidth);
    m_textLabel->setFixedHeight(qMax(h, kMinLineHeight));
    updateHeight();
}

void TextDialogWidget::setTip(const QString& tip)
{
    // An empty tip keeps its height in the sum, so every box has the same bottom room.
    m_tipLabel->setVisible(!tip.isEmpty());
    m_tipLabel->setText(tip);
    const int h = GuiUtil::textHeightPx(tip, 13, kTextWidth);
    m_tipLabel->setFixedHeight(qMax(h, kMinLineHeight) + 12);
    updateHeight();
}

void TextDialogWidget::updateHeight()
{
    // 52 is the row's 24 + 20 vertical margins, the 4 between the labels and 4 to spare. With both
    // labels at their minimum this gives 24 + 36 + 52 = 112.
    setFixedHeight(qMax(m_iconLabel->height(), m_textLabel->height() + m_tipLabel->height() + 52));
}

void TextDialogWidget::setIconType(int type)
{
    const QString path = iconPath(type);
    if (path.isEmpty()) {
        m_iconLabel->clear();
        return;
    }
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 96 x 96 pixels while the SVG is still rendered into 48 x 48.
    QPixmap pix(m_iconLabel->size() * m_iconLabel->devicePixelRatioF());
    pix.setDevicePixelRatio(m_iconLabel->devicePixelRatioF());
    pix.fill(Qt::transparent);
    QPainter painter(&pix);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(path).render(&painter, QRectF(QPointF(0, 0), m_iconLabel->size()));
    // Painting has to end before the label takes a copy of the pixmap.
    painter.end();
    m_iconLabel->setPixmap(pix);
}
