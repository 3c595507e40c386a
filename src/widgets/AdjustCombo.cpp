/*
 * Sizes a combo box's list each time the box itself is shown, so entries added later count from
 * the next show, and signals around the list's opening and closing.
 */
#include "widgets/AdjustCombo.h"

#include <QAbstractItemView>

AdjustCombo::AdjustCombo(QWidget* parent) : QComboBox(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
}

void AdjustCombo::showPopup()
{
    emit showItemView();
    QComboBox::showPopup();
}

void AdjustCombo::hidePopup()
{
    QComboBox::hidePopup();
    emit hideItemView();
}

int AdjustCombo::popupWidth() const
{
    QString longest;
    for (int i = 0; i < count(); ++i) {
        const QString text = itemText(i);
        if (text.size() > longest.size())
            longest = text;
    }
    int iconWidth = 0;
    if (count() > 0 && !itemIcon(0).isNull())
        iconWidth = itemIcon(0).actualSize(QSize(24, 24)).width();
    const int textWidth = count() > 0 ? fontMetrics().horizontalAdvance(longest) : 0;
    // Text of 150 px and a 16 px icon make 166; 250 px is cut to 200.
    const int w = qBound(40, iconWidth + textWidth, 200);
    return qMax(w, width());
}

void AdjustCombo::showEvent(QShowEvent* event)
{
    QComboBox::showEvent(event);
    view()->setFixedWidth(popupWidth());
}
