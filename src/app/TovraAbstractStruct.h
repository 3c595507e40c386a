#pragma once

#include <QVariant>

// Interface of a record that turns into a variant and back.
class TovraAbstractStruct {
public:
    virtual ~TovraAbstractStruct() = default;
    virtual QVariant toVariant() const = 0;
    // False (record unchanged) when the variant does not hold a record of this kind.
    virtual bool fromVariant(const QVariant& variant) = 0;

protected:
    TovraAbstractStruct() = default;
    TovraAbstractStruct(const TovraAbstractStruct&) = default;
    TovraAbstractStruct& operator=(const TovraAbstractStruct&) = default;
};
