#pragma once

#include "engine/CloudFilePropInfo.h"

// Row orders of the start page's file lists.
// Folders first (later created first); files pinned first, then later opened first.
bool recentItemLessThan(const CloudFilePropInfo& a, const CloudFilePropInfo& b);
// Folders first; files pinned first; then later created first.
bool cloudItemLessThan(const CloudFilePropInfo& a, const CloudFilePropInfo& b);

// Whether a list row is the record's row: the same cloud file id, or for a local record (no id)
// a local row of the same path; case-sensitive.
inline bool isSameListRow(const CloudFilePropInfo& row, const CloudFilePropInfo& record)
{
    return record.fileId.isEmpty() ? row.fileId.isEmpty() && row.localPath == record.localPath
                                   : row.fileId == record.fileId;
}

// Hooks of ListModelData for file rows: the recent order, and a search on the file name.
inline bool listItemLessThan(const CloudFilePropInfo& a, const CloudFilePropInfo& b)
{
    return recentItemLessThan(a, b);
}
inline QString listItemSearchText(const CloudFilePropInfo& info)
{
    return info.fileName;
}
