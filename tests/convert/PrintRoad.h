#pragma once

// The print road as its user walks it: the ribbon's print button, the print dialog's controls
// and its "Print" button, the progress window and the messages that end a job.

#include "convert/PrinterOption.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "ribbon/RibbonQuickAccessBar.h"
#include "widgets/AbsDialogWidget.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace printroad {

// Answers the print dialogs that show while it lives: `setUp` works the dialog's controls, then
// its "Print" button is clicked (or its close, when `setUp` returns false). Messages shown
// meanwhile are kept and closed with OK.
class DialogDriver {
public:
    explicit DialogDriver(std::function<bool(PrinterOption*)> setUp) : m_setUp(std::move(setUp))
    {
        DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
            if (auto* message = qobject_cast<TextDialogWidget*>(content)) {
                m_messages.append(message->textLabel()->text());
                return int(DialogMgr::BtnOk);
            }
            auto* dialog = qobject_cast<PrinterOption*>(content);
            if (!dialog)
                return -1;
            ++m_dialogs;
            // Once the dialog's own loop runs, as the user meets it.
            QTimer::singleShot(0, dialog, [this, dialog] {
                const bool print = m_setUp(dialog);
                QWidget* frame = dialog->window();
                auto* button =
                    frame->findChild<QAbstractButton*>(print ? QStringLiteral("Print") : QStringLiteral("DlgCloseBtn"));
                if (button)
                    QTest::mouseClick(button, Qt::LeftButton);
            });
            return -1;
        });
    }
    ~DialogDriver() { DialogMgr::setAnswerer({}); }
    Q_DISABLE_COPY_MOVE(DialogDriver)

    int dialogs() const { return m_dialogs; }
    QStringList messages() const { return m_messages; }

private:
    std::function<bool(PrinterOption*)> m_setUp;
    int m_dialogs = 0;
    QStringList m_messages;
};

// Picks the item of that text in the box with the arrow keys, as a user does.
inline bool chooseByKeys(QComboBox* box, const QString& text)
{
    const int target = box->findText(text);
    if (target < 0)
        return false;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < target; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    return box->currentIndex() == target;
}

// Clicks the print button of the ribbon's quick-access bar.
inline bool clickQuickPrint(DocPageRibbonTabBar* bar)
{
    QWidget* button = bar->quickAccessBar()->widgetForAction(bar->quickPrintAction());
    if (!button || !button->isVisible())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// The print progress window, shown or not yet; null once it has gone.
inline QWidget* progressWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("PrintProgress"))
            return widget;
    }
    return nullptr;
}

} // namespace printroad
