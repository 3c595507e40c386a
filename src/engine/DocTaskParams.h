#pragma once

#include "app/DocumentInfo.h"
#include "app/SaveRspAction.h"
#include "engine/TaskParam.h"

#include <QList>
#include <QMetaType>
#include <QString>

class PDFDocument;

// Requests and responses of the document tasks. Responses travel by value through queued
// signals, so every field is a copyable value or a pointer the document owns.

struct DocOpenReqParam : ovd::TaskReqParam {
    QString path;
    QString password;
};

struct DocOpenRspParam : ovd::TaskRspParam {
    DocOpenReqParam request;
    // 0 loaded, -1 no document wrapper, otherwise the engine's load result.
    int result = 0;
    PDFDocument* document = nullptr;
};

struct DocSaveReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    QString targetPath;
    int rspAction = 0;
    SaveRspAction saveAction = SaveOnly;
    // Auto-save copy: written like a save as, changes no state.
    bool autoSave = false;
};

struct DocSaveRspParam : ovd::TaskRspParam {
    int taskId = 0;
    int result = 0; // 1 success
    int fileError = 0;
    QString errorText;
    QString path;
    int rspAction = 0;
    SaveRspAction saveAction = SaveOnly;
    bool autoSave = false;
};

struct DocExtractReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    QList<int> pages;
    bool separateFiles = false;
    bool deleteAfter = false;
    QString folder;
};

struct DocExtractRspParam : ovd::TaskRspParam {
    QList<int> pages;
    bool separateFiles = false;
    bool deleteAfter = false;
    QString folder;
    QString outputFile;
};

struct GetPermissionReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    QString password;
};

struct GetPermissionRspParam : ovd::TaskRspParam {
    int result = 0;
};

struct SetProPertiesReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    DocumentInfo info;
};

struct SetProPertiesRsqParam : ovd::TaskRspParam {
    int result = 0;
};

Q_DECLARE_METATYPE(DocOpenRspParam)
Q_DECLARE_METATYPE(DocSaveRspParam)
Q_DECLARE_METATYPE(DocExtractRspParam)
Q_DECLARE_METATYPE(GetPermissionRspParam)
Q_DECLARE_METATYPE(SetProPertiesRsqParam)
