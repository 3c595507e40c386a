#pragma once

#include "app/DocumentInfo.h"
#include "app/PermissionOperation.h"

#include <QSizeF>
#include <QString>

#include <functional>

class QObject;

// What the properties and encryption dialogs need of an open document: its information entries,
// its security and the permission check, without the rest of its controller (which implements
// this). GUI thread.
class DocumentPropertiesAccess {
public:
    virtual ~DocumentPropertiesAccess() = default;

    // Whether a document is open; the calls below change nothing without one.
    virtual bool hasOpenDocument() const = 0;
    virtual DocumentInfo documentInfo() const = 0;
    // OCR output or a copy in the program's own folders: its path is not the user's.
    virtual bool isTemporaryDocument() const = 0;
    // The page in view, in points times its user unit; empty without a page.
    virtual QSizeF currentPageSize() const = 0;
    // The information entries from `before` to `after`, as one undoable step.
    virtual void changeProperties(const DocumentInfo& before, const DocumentInfo& after) = 0;
    // Passwords and permission word for the next save (empty passwords remove the protection);
    // the document counts as modified. False without a document.
    virtual bool setPendingSecurity(const QString& openPassword, const QString& permissionPassword, int permission) = 0;
    // Whether `operation` may go on: answered at once when the document settles it, else after the
    // permission prompt; never once `context` is gone (DocBusinessController::requestPermission).
    virtual void requestPermission(PermissionOperation operation, bool pageWording, const QObject* context,
                                   std::function<void(bool allowed)> answer) = 0;

protected:
    DocumentPropertiesAccess() = default;
    DocumentPropertiesAccess(const DocumentPropertiesAccess&) = default;
    DocumentPropertiesAccess& operator=(const DocumentPropertiesAccess&) = default;
};
