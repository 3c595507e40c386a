#pragma once

#include "app/AbstractStruct.h"

// One print job (type id 9). Its variant form carries the type id only; the job's own fields
// are added by the printing code.
class PrintRequest final : public AbstractStruct {
public:
    static constexpr int Type = 9;

    PrintRequest() : AbstractStruct(Type) {}

protected:
    QVariant fillVariant(QVariantMap& map) const override { return map; }
    void readVariant(const QVariant&) override {}
};
