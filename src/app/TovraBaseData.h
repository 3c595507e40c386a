#pragma once

#include "app/TovraAbstractStruct.h"

#include <QDebug>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QString>
#include <QVariantMap>
#include <QWriteLocker>

#include <memory>
#include <type_traits>

// A shared data object: one argument record with an id, a command value and named properties.
// The argument record is guarded by the object's lock, so the object may cross threads.
class TovraBaseData final {
    Q_DISABLE_COPY_MOVE(TovraBaseData)

public:
    // Property that may hold an argument record in variant form.
    static constexpr const char* ArgumentsKey = "TovraLib_DataFlag_Arguments";

    explicit TovraBaseData(qint64 command);
    ~TovraBaseData() = default;

    QString id() const { return m_id; }
    qint64 command() const { return m_command; }
    QVariant property(const QString& key) const { return m_properties.value(key); }
    void setProperty(const QString& key, const QVariant& value) { m_properties.insert(key, value); }
    QVariantMap properties() const { return m_properties; }

    // Replaces the argument record by a new default T (warning when one existed); owned here.
    template <typename T> T* createArguments();
    // The argument record as a T, built from the arguments property when there is none yet;
    // null when the record is of another class or cannot be read. Owned here.
    template <typename T> T* getArguments();

private:
    static void warnReplaced();
    static void warnNotStruct();
    template <typename T> T* readArgumentsLocked();

    QString m_id;
    qint64 m_command;
    std::unique_ptr<TovraAbstractStruct> m_arguments;
    QVariantMap m_properties;
    mutable QReadWriteLock m_lock;
};

template <typename T> T* TovraBaseData::createArguments()
{
    QWriteLocker locker(&m_lock);
    if (m_arguments) {
        warnReplaced();
        m_arguments.reset();
    }
    if constexpr (!std::is_base_of_v<TovraAbstractStruct, T>) {
        warnNotStruct();
        return nullptr;
    } else {
        auto record = std::make_unique<T>();
        T* result = record.get();
        m_arguments = std::move(record);
        return result;
    }
}

template <typename T> T* TovraBaseData::getArguments()
{
    {
        QReadLocker reader(&m_lock);
        if (m_arguments)
            return dynamic_cast<T*>(m_arguments.get());
    }
    QWriteLocker writer(&m_lock);
    if (m_arguments) // made by another thread meanwhile
        return dynamic_cast<T*>(m_arguments.get());
    return readArgumentsLocked<T>();
}

template <typename T> T* TovraBaseData::readArgumentsLocked()
{
    const auto it = m_properties.constFind(QString::fromLatin1(ArgumentsKey));
    if (it == m_properties.cend())
        return nullptr;
    auto record = std::make_unique<T>();
    if (!record->fromVariant(it.value()))
        return nullptr;
    T* result = record.get();
    m_arguments = std::move(record);
    return result;
}
