#pragma once

#include <QAccessibleWidget>

// The program's own top-level windows as the desktop's assistive technology expects them: the
// main window a frame, each dialog a dialog and each question an alert, active while it has the
// keyboard, modal where it is, named by its title and described by its message, so that a screen
// reader reads the question as it opens. Qt alone reports these frameless QWidget windows as
// fillers without those states. GUI thread.
class WindowAccessible final : public QAccessibleWidget {
public:
    // A dialog content (AbsDialogWidget) or dialog with this property set true is a question.
    static constexpr char kQuestionProperty[] = "orvQuestion";

    WindowAccessible(QWidget* window, QAccessible::Role role);

    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;

    // Installs the factory for the dialog frames once.
    static void install();
    // Windows of a class the widget kit does not know (the main window) get `role` too.
    static void registerWindowClass(const char* className, QAccessible::Role role);
    // The message of a window: the words of its labels that name no field and are not its title;
    // with `wrappedOnly` only those of labels that wrap their words (a form's prompt, not the
    // headings of its sections).
    static QString messageOf(const QWidget* window, bool wrappedOnly = false);
};
