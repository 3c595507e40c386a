#include "AbstractStruct.h"

QVariant AbstractStruct::toVariant() const
{
    QVariantMap map;
    fillVariant(map);
    // Set last, so the type id wins over a field of the same name.
    map.insert(QString::fromLatin1(TypeKey), m_typeId);
    return map;
}

bool AbstractStruct::fromVariant(const QVariant& variant)
{
    const int type = variant.toMap().value(QString::fromLatin1(TypeKey)).toInt();
    if (type != m_typeId)
        return false;
    readVariant(variant);
    return true;
}
