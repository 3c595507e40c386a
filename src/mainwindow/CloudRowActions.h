#pragma once

#include "cloud/RenameCloudFileStruct.h"
#include "engine/CloudFilePropInfo.h"

#include <QList>
#include <QString>

class DocTabPage;
class QObject;

// What the cloud page, the upload folder picker and the recent and starred lists do alike with a
// cloud row: folder paths, new folder names, opening, renaming and deleting through the cloud
// client. GUI thread only.
namespace CloudRowActions {

constexpr int Folder = 1;

// The path a folder record lists: its folder path with doubled slashes made single.
QString listedPath(const CloudFilePropInfo& folder);
// Whether two folder paths name the same folder; the root is "" or "/".
bool sameFolderPath(const QString& a, const QString& b);
// The record of a folder row as a folder to enter: its folder path becomes its own path.
CloudFilePropInfo enteredFolder(const CloudFilePropInfo& row);
// "My Folder", else the first of "My Folder(1)", "My Folder(2)"... that no row (or, with
// foldersOnly, no folder row) is named.
QString freeFolderName(const QList<CloudFilePropInfo>& rows, bool foldersOnly);

// The cached copy when it is current; otherwise the download into the cache starts (the file
// opens when it is done) and the result is empty.
QString openCloudFile(const CloudFilePropInfo& info);

// Asks before deleting the row; the deletion runs once the box has closed, only when confirmed.
// The picker counts a file delete when asked, the pages when confirmed.
void confirmDelete(const CloudFilePropInfo& info, QObject* context, bool countFileWhenAsked);
// A cloud file goes: its cache folder (only through the guarded removal), its finished-transfer
// record and the service's file. A copy open in a tab stays until that tab closes.
void deleteCloudFile(const CloudFilePropInfo& info);
// The tabs whose document is the cloud file's or lies in its cache folder.
QList<DocTabPage*> tabsHolding(const QString& fileId);
// After the service deleted the file: every tab holding it is no longer bound to it and says so
// (with Save As); its copy goes when the tab has closed, unless the user saved into it. Without
// such a tab the cache folder goes at once.
void cloudFileGone(const CloudFilePropInfo& deleted);

// Renames the cached copy of a cloud row to the new name. False, after telling the user, when a
// file of that name is there, or when the copy stays locked (a tab holds it) and the user gives
// up. A row never downloaded passes.
bool renameCachedCopy(const RenameCloudFileStruct& rename);
// The rename for the service; a file's finished-transfer record takes the new name first.
void sendRename(const RenameCloudFileStruct& rename);

} // namespace CloudRowActions
