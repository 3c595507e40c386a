#pragma once

#include <QString>

// The signed-in user's folder of downloaded cloud files under the application data, ending in
// "/"; empty while signed out or when the account's id is not a plain id.
QString cloudUserDir();
// The cache folder of one cloud file inside cloudUserDir(), ending in "/"; empty when the id is
// not a plain service id ([A-Za-z0-9_-], at most 64) or nobody is signed in. Safe to delete.
QString cloudFileCacheDir(const QString& fileId);
// Whether the text is a plain service id: 1 to 64 of [A-Za-z0-9_-].
bool isPlainCloudId(const QString& id);
// A cloud folder path for display: "/a/b/" under "My Cloud" reads "My Cloud > a > b".
QString cloudDisplayPath(const QString& path, const QString& rootLabel);
