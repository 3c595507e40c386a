// The process-wide entry to conversion: every command that converts a document or shows the
// batch dialog comes here.
#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <functional>
#include <memory>

class BatchConvert;
class ConvertBusinessController;

class ConvertInstance final : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<ConvertInstance> instance();

    ConvertInstance() = default;
    ~ConvertInstance() override;
    Q_DISABLE_COPY_MOVE(ConvertInstance)

    // Made on first use, kept until the process ends.
    ConvertBusinessController* controller();
    QSharedPointer<BatchConvert> batchDialog();

    // Converts a document to one target code; a modified open document is saved first (after
    // the user agrees), and the save's end brings the batch dialog through showBatchConvertFor.
    void convertDocument(const QString& path, int target);
    // Shows (or raises) the batch dialog and adds the files with the target code.
    void showBatchConvert(const QStringList& paths, int target);
    // The same for one file with the target of the last convertDocument.
    void showBatchConvertFor(const QString& path);

    int convertTarget() const { return m_convertTarget; }

    // When set, convertDocument remembers the target and hands the request here instead of the
    // save prompt and the batch dialog (tests watch the commands' requests this way).
    using RequestHook = std::function<void(const QString& path, int target)>;
    static void setRequestHook(RequestHook hook);

private:
    QSharedPointer<BatchConvert> m_batchConvert;
    ConvertBusinessController* m_controller = nullptr;
    int m_convertTarget = -1;
};
