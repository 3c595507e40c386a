/*
 * Compares rows key by key; the first key that differs decides, and rows equal in all keys are
 * less in neither direction.
 */
#include "mainwindow/FileListOrder.h"

namespace {

constexpr int Folder = 1;

} // namespace

bool recentItemLessThan(const CloudFilePropInfo& a, const CloudFilePropInfo& b)
{
    if ((a.kind == Folder) != (b.kind == Folder))
        return a.kind == Folder;
    if (a.kind == Folder)
        return a.createdTime > b.createdTime;
    if (a.pinned != b.pinned)
        return a.pinned;
    return a.openedTime > b.openedTime;
}

bool cloudItemLessThan(const CloudFilePropInfo& a, const CloudFilePropInfo& b)
{
    if ((a.kind == Folder) != (b.kind == Folder))
        return a.kind == Folder;
    // A pin on a folder is ignored, so folders go by creation time alone.
    if (a.kind != Folder && a.pinned != b.pinned)
        return a.pinned;
    return a.createdTime > b.createdTime;
}
