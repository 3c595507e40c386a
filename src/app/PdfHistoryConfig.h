#pragma once

#include "app/DocumentInfo.h"

#include <QDateTime>
#include <QMetaType>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

#include <memory>

// One document's history record: how it was last seen and in which start-page lists it is.
// A value snapshot; nothing reaches the file until HistoryConfig::saveHistory.
struct PdfHistoryConfig {
    // Groups of keys a save writes (writeMask bits).
    enum WriteMask {
        CoverMask = 0x01,     // "ImagePath"
        ViewMask = 0x02,      // "PageIndex", "Scale", "FitViewType", "ViewType", "ViewRect"
        DocInfoMask = 0x10,   // "CreateDt", "ModifDt", "Password"
        OpenTimeMask = 0x20,  // "OpenDt" only (it is always written)
        FileFlagsMask = 0x40, // "fileFlags"
        NaviViewMask = 0x80,  // "NaviView"
        // What opening a file records (0x51).
        OpenedMask = CoverMask | DocInfoMask | FileFlagsMask,
        // Everything but the open time, which is always written.
        AllKeysMask = CoverMask | ViewMask | DocInfoMask | FileFlagsMask | NaviViewMask,
    };
    // fileFlags bits.
    enum FileFlag { Recent = 0x01, Starred = 0x02, Pinned = 0x04 };

    std::unique_ptr<DocumentInfo> docInfo = std::make_unique<DocumentInfo>(); // null: record is ignored
    QString coverImagePath;
    int pageIndex = 0;
    double scale = 0;
    int viewType = 0;
    int fitViewType = 0;
    QRectF viewRect;
    int naviView = 0;
    QDateTime openTime;
    int writeMask = OpenTimeMask;
    int fileFlags = -1;
};

using PdfConfigPtr = QSharedPointer<PdfHistoryConfig>;
Q_DECLARE_METATYPE(PdfConfigPtr)
