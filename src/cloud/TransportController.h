// Minimal form until the object-storage transfers are built: the cloud service's transfer
// controller, which announces every upload's change of state.
#pragma once

#include "cloud/OssUploadParam.h"

#include <QObject>

class TransportController final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Any upload of the application changed state (1 uploading, 2 finished, 3 failed).
    void uploadProgress(OssUploadParam param);
};
