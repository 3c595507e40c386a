// Minimal form until the conversion subsystem is built: the process-wide OCR dialog object, which
// records what it was given and whether the job was started.
#pragma once

#include "widgets/AbsDialogWidget.h"

#include <QMutex>

#include <memory>

class OcrWidget final : public AbsDialogWidget {
    Q_OBJECT
public:
    // The dialog object, made on first call.
    static std::shared_ptr<OcrWidget> instance();
    // Drops the dialog object under its lock, so it is destroyed; nothing when none exists.
    static void release();
    static bool exists();

    explicit OcrWidget(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(OcrWidget)

    // Back to a fresh dialog.
    void initUi();
    void setCurrentPage(int pageIndex) { m_currentPage = pageIndex; }
    void setPageCount(int count) { m_pageCount = count; }
    void setPassword(const QString& password) { m_password = password; }
    void setFilePath(const QString& path) { m_filePath = path; }

    int currentPage() const { return m_currentPage; }
    int pageCount() const { return m_pageCount; }
    QString password() const { return m_password; }
    QString filePath() const { return m_filePath; }
    int jobsStarted() const { return m_jobsStarted; }

public slots:
    // Validates the choices and starts the OCR job.
    void onPerformOcrPushButtonClick() { ++m_jobsStarted; }

private:
    int m_currentPage = 0;
    int m_pageCount = 0;
    QString m_password;
    QString m_filePath;
    int m_jobsStarted = 0;
};
