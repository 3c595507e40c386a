/*
 * Supplies Qt's accessibility layer with an interface for dialog frames and for window classes
 * registered by name. Qt calls windowFactory with an object and a class name, and the factory
 * picks the role: alert for a question, dialog for other frames, or the registered one. The
 * resulting WindowAccessible works out name, description and state from the live window at each
 * request. The description is gathered from the window's visible labels by messageOf.
 */
#include "widgets/WindowAccessible.h"

#include "widgets/AbsDialogWidget.h"
#include "widgets/BaseDialog.h"
#include "widgets/BaseModalDialog.h"

#include <QHash>
#include <QLabel>
#include <QTextDocumentFragment>

namespace {

// A local static is built at first use, so a registration does not depend on the order in which
// static objects are initialised.
QHash<QString, QAccessible::Role>& registeredClasses()
{
    static QHash<QString, QAccessible::Role> classes;
    return classes;
}

bool isQuestion(const QWidget* window)
{
    if (window->property(WindowAccessible::kQuestionProperty).toBool())
        return true;
    // The mark may also sit on the content inside the frame, as TextDialogWidget sets it.
    const auto* frame = qobject_cast<const BaseDialog*>(window);
    return frame && frame->content() && frame->content()->property(WindowAccessible::kQuestionProperty).toBool();
}

QAccessibleInterface* windowFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Qt tries the object's own class name first and then those of its base classes, so classes
    // derived from these frames match as well. The role is fixed here, so the question property
    // must be set before the interface is first requested.
    if (className == QLatin1String("BaseDialog") || className == QLatin1String("BaseModalDialog"))
        return new WindowAccessible(widget, isQuestion(widget) ? QAccessible::AlertMessage : QAccessible::Dialog);
    const auto found = registeredClasses().constFind(className);
    return found == registeredClasses().cend() ? nullptr : new WindowAccessible(widget, found.value());
}

// Title labels are known by object name alone; renaming one would make messageOf repeat the title
// within the message.
bool isTitleLabel(const QLabel* label)
{
    const QString name = label->objectName();
    return name == QLatin1String("DlgTitle") || name == QLatin1String("titleLabel");
}

} // namespace

WindowAccessible::WindowAccessible(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role) {}

void WindowAccessible::install()
{
    // The static's initialiser runs once, so registerWindowClass can call this each time.
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    Q_UNUSED(installed)
}

void WindowAccessible::registerWindowClass(const char* className, QAccessible::Role role)
{
    install();
    registeredClasses().insert(QString::fromLatin1(className), role);
}

QString WindowAccessible::messageOf(const QWidget* window, bool wrappedOnly)
{
    QStringList parts;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        // A label with a buddy names a field and is no part of the message. isVisibleTo ignores
        // whether the window itself is shown yet, so the message can be read before it opens.
        if (isTitleLabel(label) || label->buddy() || !label->isVisibleTo(window) || (wrappedOnly && !label->wordWrap()))
            continue;
        QString words = label->text();
        if (Qt::mightBeRichText(words))
            words = QTextDocumentFragment::fromHtml(words).toPlainText();
        // Line breaks and runs of spaces become single spaces, so "<b>Save</b>  changes?" yields
        // "Save changes?". A label with nothing left is skipped.
        words = words.simplified();
        if (!words.isEmpty())
            parts << words;
    }
    return parts.join(QLatin1Char(' '));
}

QString WindowAccessible::text(QAccessible::Text type) const
{
    const QWidget* window = widget();
    const auto* frame = qobject_cast<const BaseDialog*>(window);
    const QWidget* content = frame && frame->content() ? frame->content().data() : nullptr;
    // The first name that is not empty wins, from the most specific source to the base class's
    // answer.
    if (type == QAccessible::Name) {
        // A content may be named apart from the title it shows (the print dialog's "Print").
        if (content && !content->accessibleName().isEmpty())
            return content->accessibleName();
        if (!window->accessibleName().isEmpty())
            return window->accessibleName();
        if (!window->windowTitle().isEmpty())
            return window->windowTitle();
        if (const auto* title = window->findChild<QLabel*>(QStringLiteral("titleLabel")); title && !title->text().isEmpty())
            return title->text();
        return QAccessibleWidget::text(type);
    }
    // A window with the plain Window role gets no gathered message and falls through to the base
    // class.
    if (type == QAccessible::Description && role() != QAccessible::Window) {
        if (!window->accessibleDescription().isEmpty())
            return window->accessibleDescription();
        // A question is its message; a dialog of settings is described by its prompt alone.
        QString message = messageOf(window, role() != QAccessible::AlertMessage);
        // A name of its own hides the title the window shows: the title is said with the message.
        if (content && !content->accessibleName().isEmpty() && window->windowTitle() != content->accessibleName())
            message = message.isEmpty() ? window->windowTitle() : window->windowTitle() + QLatin1Char(' ') + message;
        // With the window title "Print options", a content named "Print" and the prompt "Choose a
        // printer", this is "Print options Choose a printer".
        return message;
    }
    return QAccessibleWidget::text(type);
}

QAccessible::State WindowAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.modal = widget()->windowModality() != Qt::NonModal;
    state.active = widget()->isActiveWindow();
    return state;
}
