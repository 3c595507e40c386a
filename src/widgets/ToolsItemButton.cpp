#include "widgets/ToolsItemButton.h"

ToolsItemButton::ToolsItemButton(QWidget* parent) : QToolButton(parent) {}

QStringList ToolsItemButton::texts() const
{
    return m_texts;
}

void ToolsItemButton::setTexts(const QStringList& texts)
{
    m_texts = texts;
}
