// Minimal form until the conversion subsystem is built: the batch conversion entry, which records
// the files it was asked to show.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class ConvertBusinessController;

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

    // The batch conversion dialog with the files and a target code (0 docx, 2 xlsx, 4 pptx,
    // 6 jpg); returns at once.
    void showBatchConvert(const QStringList& files, int target)
    {
        m_batchFiles = files;
        m_batchTarget = target;
        ++m_batchCount;
    }
    QStringList batchFiles() const { return m_batchFiles; }
    int batchTarget() const { return m_batchTarget; }
    int batchCount() const { return m_batchCount; }

    // The conversion controller, made on first use.
    ConvertBusinessController* controller();
    // Remembers the target format of a document conversion; the conversion itself comes with
    // the conversion subsystem, so each call is only recorded.
    void convertDocument(const QString& path, int target);
    struct Conversion {
        QString path;
        int target = -1;
    };
    QList<Conversion> conversions() const { return m_conversions; }

private:
    QStringList m_shown;
    QStringList m_batchFiles;
    int m_batchTarget = -1;
    int m_batchCount = 0;
    ConvertBusinessController* m_controller = nullptr;
    QList<Conversion> m_conversions;
};
