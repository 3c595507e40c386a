#pragma once

#include <QString>
#include <QVariant>

// Values that come with a deployment rather than with the user: service keys, product ids,
// the text cipher key. They live in "deploy.ini" beside the executable (or the file named by
// ORVENDEL_DEPLOY_INI); a missing key reads as the built-in default.
class DeploySettings final {
public:
    DeploySettings() = delete;

    static QString filePath();
    static QVariant value(const QString& key, const QVariant& defaultValue);
    static QString text(const QString& key, const QString& defaultValue);

    // One base URL per service host ("https://host[:port]", no trailing slash).
    static QString apiUrl(bool testEnvironment);     // document and cloud API
    static QString accountUrl(bool testEnvironment); // account service
    static QString updateUrl();                      // update check
    static QString linkUrl();                        // link redirect
    // A PEM file of extra CA certificates to trust (test deployments); empty when none, and always
    // empty in a build without tests.
    static QString testCaFile();
};
