#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTimer>

// Answers the file dialogs that show while it lives: accepts `files` (all in one folder; several
// for a multi-file dialog), or cancels when the list is empty. Records each dialog's title, name
// filters and the file it proposed.
class FileDialogAnswerer : public QObject {
public:
    explicit FileDialogAnswerer(const QStringList& files) : m_files(files)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start();
    }
    int shown() const { return int(m_titles.size()); }
    QStringList titles() const { return m_titles; }
    QStringList filters() const { return m_filters; }
    // What the last dialog offered before it was answered.
    QString proposed() const { return m_proposed; }

private:
    void answer()
    {
        QFileDialog* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QFileDialog*>(top); candidate && candidate->isVisible())
                dialog = candidate;
        }
        if (!dialog)
            return;
        // Answered again on every tick until it goes: a dialog may not take the first answer
        // while it is still filling its view.
        if (dialog != m_last) {
            m_last = dialog;
            m_titles.append(dialog->windowTitle());
            m_filters.append(dialog->nameFilters().join(QStringLiteral(";;")));
            m_proposed = dialog->selectedFiles().value(0);
            // Once: changing the folder again would restart its listing on every tick. A dialog
            // that opens in the last row's removed folder otherwise resolves the name there.
            if (!m_files.isEmpty())
                dialog->setDirectory(QFileInfo(m_files.first()).absolutePath());
        }
        if (m_files.isEmpty()) {
            dialog->reject();
            return;
        }
        // A replace question would open its own loop under this one, where nobody answers it.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
        // Typed into the name field: selectFile() leaves that field alone once it has the focus,
        // and the dialog would then take the name it proposed.
        QString typed;
        if (m_files.size() == 1) {
            typed = m_files.first();
        } else {
            QStringList quoted;
            for (const QString& file : std::as_const(m_files))
                quoted.append(QLatin1Char('"') + QFileInfo(file).fileName() + QLatin1Char('"'));
            typed = quoted.join(QLatin1Char(' '));
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name)
            name->setText(typed);
        else
            dialog->selectFile(typed);
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    }

    QStringList m_files;
    QStringList m_titles;
    QStringList m_filters;
    QString m_proposed;
    QPointer<QFileDialog> m_last;
    QTimer m_timer;
};
