#include "widgets/AccessibleNames.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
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

} // namespace

void AccessibleNames::install()
{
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
    }
    return QObject::eventFilter(watched, event);
}
