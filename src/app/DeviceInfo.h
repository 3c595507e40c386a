#pragma once

#include <QString>
#include <QStringList>

// What the start-up reports tell about the machine, read from /proc and /sys. Each reader takes
// its source path so other roots can be read; a missing value reads as "null".
class DeviceInfo final {
public:
    DeviceInfo() = delete;

    // "width_height" of every screen, in the order Qt lists them.
    static QStringList screenResolutions();
    // Hardware ids (maker code and product code from the EDID, e.g. "DEL40B9") of the connected
    // displays below the DRM folder, except "default" ones; ["null"] when none is left.
    static QStringList displayIds(const QString& drmFolder = QStringLiteral("/sys/class/drm"));
    // The id of one EDID block, empty when it is not one.
    static QString edidId(const QByteArray& edid);
    // Total memory in whole MiB followed by "MB".
    static QString memorySize(const QString& meminfo = QStringLiteral("/proc/meminfo"));
    static QString boardVendor(const QString& file = QStringLiteral("/sys/class/dmi/id/board_vendor"));
    static QString cpuName(const QString& cpuinfo = QStringLiteral("/proc/cpuinfo"));
};
