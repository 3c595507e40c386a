#pragma once

#include "app/TovraAbstractStruct.h"

#include <QVariantMap>

// A serialisable argument record: its variant form is a map whose "TovraType" holds the
// record's type id, beside whatever fields the subclass writes.
class AbstractStruct : public TovraAbstractStruct {
public:
    static constexpr const char* TypeKey = "TovraType";

    ~AbstractStruct() override = default;

    QVariant toVariant() const override;
    bool fromVariant(const QVariant& variant) override;
    int typeId() const { return m_typeId; }

protected:
    explicit AbstractStruct(int typeId) : m_typeId(typeId) {}
    AbstractStruct(const AbstractStruct&) = default;
    AbstractStruct& operator=(const AbstractStruct&) = default;

    // The subclass writes its fields into the map; the result is ignored.
    virtual QVariant fillVariant(QVariantMap& map) const = 0;
    // The subclass reads its fields; called only for a variant of the record's own type.
    virtual void readVariant(const QVariant& variant) = 0;

private:
    int m_typeId;
};
