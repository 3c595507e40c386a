// Minimal form until the conversion subsystem is built: the batch conversion entry, which records
// the files it was asked to show.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class ConvertInstance final : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<ConvertInstance> instance();

    ConvertInstance() = default;
    Q_DISABLE_COPY_MOVE(ConvertInstance)

    // The batch conversion dialog for one file with the stored target format.
    void showBatchConvertFor(const QString& path) { m_shown.append(path); }
    QStringList shownFiles() const { return m_shown; }
    void clearShownFiles() { m_shown.clear(); }

private:
    QStringList m_shown;
};
