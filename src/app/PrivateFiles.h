#pragma once

#include <QString>

// The program's data folder (QStandardPaths::AppDataLocation) is the user's alone: its folders
// 0700, its files 0600. Any thread; paths outside the data folder are left as they are.
namespace PrivateFiles {

// The data folder itself.
QString dataFolder();
// True when `path` lies inside the data folder (or is it).
bool isInDataFolder(const QString& path);
// Makes the folder with its missing parents, like QDir::mkpath; every folder of it inside the
// data folder is made the user's alone. False when it cannot be made.
bool makeFolder(const QString& path);
// The file (a regular file, not through a link) is made the user's alone; false when it is none.
bool restrict(const QString& file);
// Every folder and regular file below `root` (the data folder when empty) is made the user's
// alone (a program keeps its owner's execute bit); links are not followed. For what earlier
// versions or other writers left readable.
void sweep(const QString& root = {});

} // namespace PrivateFiles
