#pragma once

#include <QMenu>
#include <QSharedPointer>

#include <functional>

class BatchConvert;

// Conversion entries for one file: to RTF and to text, each through the batch conversion dialog.
class MoreMenu final : public QMenu {
    Q_OBJECT
public:
    // Where the entries find the batch dialog; the process-wide one unless set.
    using BatchSource = std::function<QSharedPointer<BatchConvert>()>;
    static void setBatchSource(BatchSource source);

    explicit MoreMenu(const QString& filePath, QWidget* parent = nullptr);

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }
    QAction* rtfAction() const { return m_rtf; }
    QAction* txtAction() const { return m_txt; }

private slots:
    void OnToRtf();
    void OnToTxt();

private:
    // Closes an open batch dialog (its own close, which asks while a run goes on), hands it the
    // file with the target and shows it again.
    void convertTo(int target);

    QString m_filePath;
    QAction* m_rtf = nullptr;
    QAction* m_txt = nullptr;
};
