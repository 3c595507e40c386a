/*
 * Keeps settings as nested maps in memory and stores them as one JSON file. setValue() and
 * remove() change the tree through the recursive helpers and then call saveContent(), which skips
 * the write when the file already holds that content; save() converts to JSON and writes. load()
 * replaces the tree and remembers the raw bytes, so a first save that yields the same bytes leaves
 * the file alone. The file path has to be set before loading or saving.
 */
#include "AbstractConfig.h"

#include "SafeJsonFile.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// Declared ahead because it and toJsonObject() call each other for nested maps.
QJsonValue toJsonValue(const QVariant& value);

QJsonObject toJsonObject(const QVariantMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), toJsonValue(it.value()));
    return object;
}

// Colours and date-times are stored as text so that they read back with the usual conversions.
QJsonValue toJsonValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
        return toJsonObject(value.toMap());
    case QMetaType::QColor: {
        const auto color = value.value<QColor>();
        // Opaque red is stored as "#ff0000", red with alpha 128 as "#80ff0000".
        return color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? QJsonValue(dt.toString(Qt::ISODateWithMs)) : QJsonValue();
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

// Rebuilds the maps along the path and returns the new root, with sibling keys kept. Writing 1 at
// a, b into an empty map gives {a: {b: 1}}, and a plain value found where a map is needed gives
// way to a new map. The path must not be empty, which the callers check.
QVariantMap writeAt(QVariantMap map, const QStringList& path, qsizetype index, const QVariant& value)
{
    const QString& key = path.at(index);
    if (index == path.size() - 1) {
        map.insert(key, value);
        return map;
    }
    map.insert(key, writeAt(map.value(key).toMap(), path, index + 1, value));
    return map;
}

// Descends as writeAt() does. A parent that loses its last key stays as an empty map.
QVariantMap removeAt(QVariantMap map, const QStringList& path, qsizetype index)
{
    const QString& key = path.at(index);
    if (index == path.size() - 1) {
        map.remove(key);
        return map;
    }
    map.insert(key, removeAt(map.value(key).toMap(), path, index + 1));
    return map;
}

} // namespace

AbstractConfig::AbstractConfig(QObject* parent) : QObject(parent) {}

QString AbstractConfig::configFilePath(const QString& fileName)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/config/") + fileName;
}

QVariant AbstractConfig::value(const QStringList& keyPath) const
{
    if (keyPath.isEmpty())
        return {};
    QVariant current = m_content.value(keyPath.first());
    for (qsizetype i = 1; i < keyPath.size(); ++i) {
        // A missing key or a plain value on the way ends the walk.
        if (current.metaType().id() != QMetaType::QVariantMap)
            return {};
        current = current.toMap().value(keyPath.at(i));
    }
    return current;
}

void AbstractConfig::putValue(const QStringList& keyPath, const QVariant& value)
{
    if (!keyPath.isEmpty())
        m_content = writeAt(m_content, keyPath, 0, value);
}

void AbstractConfig::takeValue(const QStringList& keyPath)
{
    if (!keyPath.isEmpty())
        m_content = removeAt(m_content, keyPath, 0);
}

bool AbstractConfig::setValue(const QStringList& keyPath, const QVariant& value)
{
    if (keyPath.isEmpty())
        return false;
    putValue(keyPath, value);
    return saveContent();
}

bool AbstractConfig::remove(const QStringList& keyPath)
{
    if (keyPath.isEmpty())
        return false;
    takeValue(keyPath);
    if (m_content.isEmpty())
        return false;
    return saveContent();
}

bool AbstractConfig::saveContent()
{
    // Settings saved again unchanged (every tab's show saves the bottom bar's pin) would cost a
    // file write and rename on the GUI thread each time for nothing.
    if (m_written && m_content == m_writtenContent && QFileInfo::exists(m_filePath))
        return true;
    return save(m_filePath, m_content);
}

bool AbstractConfig::save(const QString& filePath, const QVariantMap& content)
{
    const QByteArray bytes = QJsonDocument(toJsonObject(content)).toJson(QJsonDocument::Indented);
    // A null m_loadedBytes means no file was read or a write has since replaced it. QJsonObject
    // keeps its keys sorted, so equal content gives equal bytes.
    if (filePath == m_filePath && !m_loadedBytes.isNull() && bytes == m_loadedBytes && QFileInfo::exists(filePath)) {
        m_written = true;
        m_writtenContent = content;
        return true;
    }
    QString errorText;
    if (SafeJsonFile::writeAtomically(filePath, bytes, &errorText, SafeJsonFile::Sync::Rename) > 0) {
        // Saving to another path must not touch the record of what m_filePath holds.
        if (filePath == m_filePath) {
            m_written = true;
            m_writtenContent = content;
            m_loadedBytes.clear();
        }
        return true;
    }
    qWarning() << "cannot save to config:" << filePath << errorText;
    return false;
}

void AbstractConfig::load()
{
    // Cleared before the open, so a failed read leaves no old bytes to compare with; the content
    // in memory then stays as it was.
    m_loadedBytes.clear();
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "cannot open config:" << m_filePath << file.errorString();
        return;
    }
    m_loadedBytes = file.readAll();
    m_content = SafeJsonFile::parseObject(m_filePath, m_loadedBytes).toVariantMap();
    // The file may hold more or other than what was read (a damaged part left out): the next save
    // writes it whole.
    m_written = false;
}
