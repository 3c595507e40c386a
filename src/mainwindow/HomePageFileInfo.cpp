/*
 * Turns a history record into the row shown by the file lists: the file's data comes from disk
 * through LocalFileInfo, the page count, lock, view state and list flags from the record.
 */
#include "mainwindow/HomePage.h"

#include "cloud/LocalFileInfo.h"

CloudFilePropInfo HomePage::fileInfoFromHistory(PdfConfigPtr record)
{
    CloudFilePropInfo info;
    // A record without document data gives a default row, not an error, so callers still get one
    // row per record.
    if (!record || !record->docInfo)
        return info;
    const LocalFileInfo file(record->docInfo->path(), false);
    info.kind = 0;
    info.localPath = file.path;
    info.displayName = file.fileName;
    info.fileName = file.fileName;
    info.fileHash = file.hash;
    info.localHash = file.hash;
    info.suffix = file.suffix;
    info.birthTime = file.birthTime;
    info.modifyTime = file.modifyTime;
    info.accessTime = file.accessTime;
    info.fileSize = file.size;
    info.pageCount = record->docInfo->pageCount();
    info.locked = record->docInfo->lockState() == QLatin1String("LOCKED");
    info.viewState.currentPage = record->pageIndex;
    info.viewState.scale = record->scale;
    info.viewState.viewType = record->viewType;
    info.viewState.fitType = record->fitViewType;
    info.viewState.viewRect = record->viewRect;
    info.coverPath = record->coverImagePath;
    info.openedTime = record->openTime;
    // The flags are tested separately, so one file can be recent, starred and pinned together.
    info.inRecent = record->fileFlags & PdfHistoryConfig::Recent;
    info.starred = record->fileFlags & PdfHistoryConfig::Starred;
    info.pinned = record->fileFlags & PdfHistoryConfig::Pinned;
    return info;
}
