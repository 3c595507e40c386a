/*
 * Creates the bar and the button as children of the given body; layOut() then stacks them below
 * the caller's status row in a layout it installs on that body.
 */
#include "net/UpdateDialogParts.h"

#include "app/GuiUtil.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace UpdateDialogParts {

QProgressBar* thinBar(QWidget* body)
{
    auto* bar = new QProgressBar(body);
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setOrientation(Qt::Horizontal);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    return bar;
}

QPushButton* cancelButton(QWidget* body, const QString& text)
{
    auto* button = new QPushButton(text, body);
    button->setObjectName(QStringLiteral("borderBtn"));
    // Text width plus 24 pixels, but at least 88: a 50-pixel text gives 88, a 100-pixel text 124.
    button->setFixedSize(qMax(88, GuiUtil::textWidth(button->text(), button->font()) + 24), 32);
    return button;
}

void layOut(QWidget* body, QLayout* top, QProgressBar* bar, int gap, QPushButton* cancel)
{
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(cancel);
    // The body must not have a layout yet, because Qt does not replace an existing one.
    auto* layout = new QVBoxLayout(body);
    layout->setSpacing(0);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addWidget(bar);
    layout->addSpacing(gap);
    layout->addLayout(buttons);
    // Takes up spare height, so the rows above keep their spacing.
    layout->addStretch();
}

} // namespace UpdateDialogParts
