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
#include "engine/DocControllerServices.h"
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

QString DocBusinessController::permissionPrompt(int operation, bool pageWording)
{
    if (pageWording)
        return QStringLiteral("Please enter a password to edit the file page.");
    switch (operation) {
    case 0:
    case 1:
        return QStringLiteral("Please enter a password to print the file.");
    case 2:
        return QStringLiteral("Please enter a password to manage the files page.");
    case 3:
        return QStringLiteral("Please enter a password to copy the file text content.");
    case 4:
        return QStringLiteral("Please enter a password to edit on the file.");
    case 5:
        return QStringLiteral("Please enter a password to comment on the file.");
    case 6:
        return QStringLiteral("Please enter a password to fill out the file form.");
    case 7:
        return QStringLiteral("Please enter a password to extract the file page.");
    default:
        return QStringLiteral("Please enter a password to edit the file page.");
    }
}

bool DocBusinessController::operationAllowed(int operation, const DocumentInfo& info) const
{
    switch (operation) {
    case 0:
        return info.isPrintPermission();
    case 1:
        return info.isHighQualityPrintPermission();
    case 2:
        return info.isPageManagePermission();
    case 3:
        return info.isCopyTextPermission();
    case 4:
        return info.isEditPermission();
    case 5:
        return info.isCommentPermission();
    case 6:
        return info.isFillFormPermission();
    case 7:
        return info.isExtractPermission();
    default:
        return true;
    }
}

bool DocBusinessController::testPermissionPassword(const QString& password)
{
    auto request = QSharedPointer<GetPermissionReqParam>::create();
    request->document = m_document;
    request->password = password;
    auto task = AbstractTask::wrap(new GetPermissionTask(request));
    QEventLoop loop;
    connect(static_cast<GetPermissionTask*>(task.data()), &GetPermissionTask::finishTask, &loop,
            [&loop] { loop.quit(); });
    const int id = addTask(task);
    // A task dropped by a close never answers: the wait ends with it.
    connect(this, &DocBusinessController::taskDropped, &loop, [&loop, id](int dropped) {
        if (dropped == id)
            loop.quit();
    });
    loop.exec();
    return documentInfo().ownerAccess();
}

bool DocBusinessController::checkPermission(int operation, const QString& password)
{
    if (!m_document)
        return false;
    const DocumentInfo info = documentInfo();
    if (info.ownerAccess() || operation < 0 || operation > 7 || operationAllowed(operation, info))
        return true;
    const bool granted = testPermissionPassword(password);
    if (granted && m_signalCenter)
        emit m_signalCenter->passEditPermission();
    return granted;
}

bool DocBusinessController::requestPermission(int operation, const QString& password, bool pageWording)
{
    const DocControllerServices& services = DocControllerServices::instance();
    bool allowed = checkPermission(operation, password);
    while (!allowed && m_document) {
        if (!m_permissionDialog) {
            const QString fileName = QFileInfo(documentInfo().path()).fileName();
            m_permissionDialog =
                services.showPermissionPrompt(fileName, permissionPrompt(operation, pageWording), m_permissionLoop);
        } else {
            // A wrong password: the same prompt says so and waits for the next try.
            services.showPasswordError(*m_permissionDialog);
        }
        if (m_permissionLoop.exec() != DocControllerServices::PromptOk || !m_permissionDialog)
            break;
        allowed = checkPermission(operation, services.permissionPassword(*m_permissionDialog));
    }
    if (m_permissionDialog) {
        services.closePermissionPrompt(m_permissionDialog);
        m_permissionDialog.reset();
    }
    return allowed;
}

bool DocBusinessController::requestAllPermissions()
{
    for (int operation = 0; operation <= 7; ++operation) {
        if (!requestPermission(operation, QString(), true))
            return false;
    }
    return true;
}
