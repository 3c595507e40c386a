#include "widgets/AccessibleNames.h"

#include "widgets/BridgeEvents.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <QTextDocumentFragment>

namespace {

// Marks a name that came from the tip, so it follows the tip and a name from the code wins.
constexpr char kFromTip[] = "orvAccessibleNameFromTip";

void nameFromTip(QAbstractButton* button)
{
    const QString current = button->accessibleName();
    const bool ours = !current.isEmpty() && current == button->property(kFromTip).toString();
    if (!current.isEmpty() && !ours)
        return;
    QString tip = button->toolTip();
    if (Qt::mightBeRichText(tip))
        tip = QTextDocumentFragment::fromHtml(tip).toPlainText();
    tip = tip.simplified();
    // A button that shows its text is named by it already.
    if (!button->text().isEmpty())
        tip.clear();
    if (tip == current)
        return;
    button->setProperty(kFromTip, tip);
    button->setAccessibleName(tip);
}

// The layout, the given one or one nested in it, that holds the widget.
QLayout* layoutHolding(QLayout* layout, QWidget* widget)
{
    if (layout->indexOf(widget) >= 0)
        return layout;
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* inner = layout->itemAt(i)->layout()) {
            if (QLayout* found = layoutHolding(inner, widget))
                return found;
        }
    }
    return nullptr;
}

// The label a field stands beside in its layout: the form's label, the cell left of it in a grid,
// the widget just before it in a row. Null when there is none.
QLabel* labelBeside(QWidget* field)
{
    QWidget* parent = field->parentWidget();
    QLayout* owner = parent && parent->layout() ? layoutHolding(parent->layout(), field) : nullptr;
    if (!owner)
        return nullptr;
    if (auto* form = qobject_cast<QFormLayout*>(owner))
        return qobject_cast<QLabel*>(form->labelForField(field));
    if (auto* grid = qobject_cast<QGridLayout*>(owner)) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(field), &row, &column, &rowSpan, &columnSpan);
        for (int c = column - 1; c >= 0; --c) {
            if (QLayoutItem* item = grid->itemAtPosition(row, c); item && item->widget())
                return qobject_cast<QLabel*>(item->widget());
        }
        return nullptr;
    }
    if (auto* box = qobject_cast<QBoxLayout*>(owner);
        box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft)) {
        for (int i = box->indexOf(field) - 1; i >= 0; --i) {
            if (QWidget* widget = box->itemAt(i)->widget())
                return qobject_cast<QLabel*>(widget);
        }
    }
    return nullptr;
}

bool hasBuddyLabel(const QWidget* field)
{
    const QWidget* parent = field->parentWidget();
    if (!parent)
        return false;
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == field)
            return true;
    }
    return false;
}

// A field that shows no words of its own is named by the label beside it (made its buddy, as
// a form would), else by its placeholder.
void nameField(QWidget* field)
{
    if (!field->accessibleName().isEmpty() && field->accessibleName() != field->property(kFromTip).toString())
        return;
    if (hasBuddyLabel(field))
        return;
    if (QLabel* label = labelBeside(field);
        label && !label->buddy() && !label->text().trimmed().isEmpty() && !Qt::mightBeRichText(label->text())) {
        label->setBuddy(field);
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(field); edit && !edit->placeholderText().isEmpty()) {
        field->setProperty(kFromTip, edit->placeholderText());
        field->setAccessibleName(edit->placeholderText());
    }
}

// On Linux a combo box reads out its value as its name and takes its label from the label that
// names it (its buddy): a box named by the code gets such a label, hidden, with that name.
void labelComboBox(QComboBox* box)
{
    if (box->accessibleName().isEmpty() || hasBuddyLabel(box) || !box->parentWidget())
        return;
    auto* label = new QLabel(box->accessibleName(), box->parentWidget());
    label->setObjectName(QStringLiteral("orvAccessibleLabel"));
    label->hide();
    label->setBuddy(box);
}

bool isField(const QObject* object)
{
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object) ||
           qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSlider*>(object);
}

// A line edit's clear button shows as a button named by its action, which has no text.
void nameClearButton(QLineEdit* edit)
{
    if (auto* clear = edit->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"), Qt::FindDirectChildrenOnly);
        clear && clear->text().isEmpty())
        clear->setText(QLineEdit::tr("Clear"));
}

} // namespace

void AccessibleNames::nameChildren(QWidget* root, const Names& names)
{
    for (const auto& [objectName, name] : names) {
        const QList<QWidget*> found = root->findChildren<QWidget*>(QLatin1String(objectName));
        if (found.isEmpty())
            qDebug() << "AccessibleNames: no" << objectName << "under" << root->metaObject()->className();
        for (QWidget* widget : found)
            widget->setAccessibleName(name);
    }
}

void AccessibleNames::install()
{
    BridgeEvents::install();
    static AccessibleNames* watcher = [] {
        auto* created = new AccessibleNames();
        created->setParent(qApp);
        qApp->installEventFilter(created);
        return created;
    }();
    Q_UNUSED(watcher)
}

bool AccessibleNames::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ToolTipChange || type == QEvent::Polish || type == QEvent::Show) {
        if (auto* button = qobject_cast<QAbstractButton*>(watched))
            nameFromTip(button);
        if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && type != QEvent::ToolTipChange)
            nameClearButton(edit);
        // A spin box's or combo box's own line edit is named with its box.
        if (type != QEvent::ToolTipChange && isField(watched) && !isField(watched->parent()))
            nameField(static_cast<QWidget*>(watched));
        if (auto* box = qobject_cast<QComboBox*>(watched); box && type == QEvent::Show)
            labelComboBox(box);
    }
    return QObject::eventFilter(watched, event);
}
