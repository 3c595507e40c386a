#pragma once

#include "app/AbstractConfig.h"
#include "app/PreferParam.h"
#include "app/SaveParam.h"

// The preferences store "AppCfgFile.json". Callers read and write whole records; settings are
// read from "Custom" only, where a missing key reads as an empty value, not as its default.
class appConfig final : public AbstractConfig {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(appConfig)

public:
    explicit appConfig(QObject* parent = nullptr);

    // Base load, then the built-in defaults under "Default", and under "Custom" when that is empty.
    void load() override;
    void writeDefaults(const QString& branch);

    PreferParam preferParam();
    void setPreferParam(const PreferParam& param);
    SaveParam saveParam() const;
    void setSaveParam(const SaveParam& param);

signals:
    void ToUpdatePreferParam();
    void ToUpdateSaveParam();

private:
    CommentKindParam readKind(const QString& kind) const;
    void correctOpacities(const PreferParam& param);
    void putKind(const QString& kind, const CommentKindParam& param, bool withColor, bool withThickness);
};
