/*
 * Ties the open document to a cloud file and unties it again, matching the local path in a cloud
 * record against the document's own path. Both slots share m_cloudBound and m_cloudFileId: the
 * first record that brings a file id holds until an unbind for the same path clears it.
 */
#include "engine/DocBusinessController.h"

#include "app/CoreHelpers.h"
#include "app/FileReplace.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/MessageCenter.h"
#include "app/NotifyMsg.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "app/ViewState.h"
#include "app/appConfig.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocFindAnnotationTask.h"
#include "engine/DocOpenTask.h"
#include "engine/DocSaveAsTask.h"
#include "engine/DocSaveTask.h"
#include "engine/DocScannedTask.h"
#include "engine/DocSelectTask.h"
#include "engine/DocTraits.h"
#include "engine/EngineLock.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PagePrintTask.h"
#include "engine/PageRenderTask.h"
#include "engine/PageSizeTask.h"
#include "engine/PrintService.h"
#include "engine/TaskManager.h"
#include "ravelith/Ravelith.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUndoStack>

#include <algorithm>
#include <cstdlib>

void DocBusinessController::onBindTabFile(CloudFilePropInfo cloudFileInfo)
{
    // The test is on the id, not on m_cloudBound: after a bind with an empty fileId, a later
    // matching record can still supply one.
    if (!m_cloudFileId.isEmpty())
        return;
    if (m_document && cloudFileInfo.localPath == documentInfo().path()) {
        m_cloudBound = true;
        m_cloudFileId = cloudFileInfo.fileId;
    }
}

void DocBusinessController::onUnbindTabFile(CloudFilePropInfo cloudFileInfo)
{
    // The path alone decides; the record's fileId is not compared with the bound one.
    if (m_document && cloudFileInfo.localPath == documentInfo().path()) {
        m_cloudBound = false;
        m_cloudFileId.clear();
    }
}
