#pragma once

#include "engine/CloudFilePropInfo.h"

#include <QObject>
#include <QString>

class DocBusinessController;
struct ViewState;

// Where one document's file is recorded: its file-history record (the opening, then where the
// reader stands) or, for a file of the cloud drive's download folder, its cloud file id; and
// whether an upload of the cloud drive binds the file. GUI thread.
class DocFileRecords final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocFileRecords)

public:
    explicit DocFileRecords(DocBusinessController& controller);
    ~DocFileRecords() override;

    // The document of `path` was opened: nothing for OCR output, the cloud id for a cloud file,
    // otherwise the history record, written a little later (writeOpening writes it now).
    void recordOpening(const QString& path);
    void writeOpening();
    // Keeps where the reader stands (view type, fit, page, zoom, visible area) in the file's
    // history record, after the record of the opening. Nothing without a document.
    void saveReadingPosition(const ViewState& state);

    // The cloud drive's uploads: each controller hears of every file and takes its own.
    void bindTabFile(const CloudFilePropInfo& cloudFileInfo);
    void unbindTabFile(const CloudFilePropInfo& cloudFileInfo);
    bool isCloudBound() const { return m_cloudBound; }
    QString cloudFileId() const { return m_cloudFileId; }

private:
    // Time the first page of a just-opened document gets before the history file is written.
    static constexpr int kHistoryDelayMs = 200;

    DocBusinessController& m_controller;
    QString m_historyPath;
    QString m_cloudFileId;
    bool m_cloudBound = false;
};
