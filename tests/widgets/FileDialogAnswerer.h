#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QTimer>

// Answers the file dialogs that show while it lives: accepts `files` (all in one folder; several
// for a multi-file dialog), or cancels when the list is empty. Counts the dialogs it saw.
class FileDialogAnswerer : public QObject {
public:
    explicit FileDialogAnswerer(const QStringList& files) : m_files(files)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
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
                // Once: changing the folder again would restart its listing on every tick. A dialog
                // that opens in the last row's removed folder otherwise resolves the name there.
                if (!m_files.isEmpty())
                    dialog->setDirectory(QFileInfo(m_files.first()).absolutePath());
            }
            if (m_files.isEmpty()) {
                dialog->reject();
                return;
            }
            if (m_files.size() == 1) {
                dialog->selectFile(m_files.first());
            } else {
                QStringList quoted;
                for (const QString& file : std::as_const(m_files))
                    quoted.append(QLatin1Char('"') + QFileInfo(file).fileName() + QLatin1Char('"'));
                dialog->selectFile(quoted.join(QLatin1Char(' ')));
            }
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
        m_timer.start();
    }
    int shown() const { return int(m_titles.size()); }
    QStringList titles() const { return m_titles; }
    QStringList filters() const { return m_filters; }

private:
    QStringList m_files;
    QStringList m_titles;
    QStringList m_filters;
    QPointer<QFileDialog> m_last;
    QTimer m_timer;
};
