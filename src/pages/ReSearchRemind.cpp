/*
 * Builds a small dialog saying that the search results are out of date, with a checkbox that lets
 * the reader turn the message off; the caller reads the tick back through showAgain() once the
 * dialog has been answered.
 */
#include "pages/ReSearchRemind.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

ReSearchRemind::ReSearchRemind(QWidget* parent)
    : AbsDialogWidget(parent), m_hideBox(new QCheckBox(tr("Hide this message"), this))
{
    setObjectName(QStringLiteral("ReSearchRemind"));
    setWindowTitle(tr("Orvendel PDF"));
    resize(500, 129);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setHorizontalSpacing(12);
    // The bottom margin keeps the value the layout already has from the style; the other three are
    // fixed.
    grid->setContentsMargins(24, 24, 24, grid->contentsMargins().bottom());
    auto* column = new QVBoxLayout;
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(4);
    auto* label = new QLabel(tr("Because the document has been modified since the last search, the search results are "
                                "no longer valid. Would you like to search again?"),
                             this);
    label->setObjectName(QStringLiteral("label"));
    label->setFixedHeight(44);
    QFont bold = label->font();
    bold.setWeight(QFont::Bold);
    label->setFont(bold);
    label->setWordWrap(true);
    column->addWidget(label);
    grid->addLayout(column, 0, 0);
}

// The checkbox is created in the constructor's initializer list, so the pointer is valid from then
// on.
QWidget* ReSearchRemind::bottomWidget() { return m_hideBox; }

bool ReSearchRemind::showAgain() const { return !m_hideBox->isChecked(); }
