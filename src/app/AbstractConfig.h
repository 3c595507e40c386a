#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// A JSON settings store: the whole file held as a tree of nested maps, addressed by key paths
// and rewritten whole on every change. GUI thread only.
class AbstractConfig : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AbstractConfig)

public:
    explicit AbstractConfig(QObject* parent = nullptr);
    ~AbstractConfig() override = default;

    // The value at the key path, or an invalid variant when the path is empty or leads nowhere.
    virtual QVariant value(const QStringList& keyPath) const;
    // Stores the value (creating or replacing maps on the way) and rewrites the file; true when written.
    virtual bool setValue(const QStringList& keyPath, const QVariant& value);
    // Replaces the content by the file's content; a file that does not parse is kept as "<file>.bak".
    virtual void load();

    // Takes the value out and rewrites the file; false when nothing was written (also for empty content).
    bool remove(const QStringList& keyPath);
    // Writes the content atomically as the whole file; false (with a warning) when that fails.
    bool save(const QString& filePath, const QVariantMap& content);

    QString filePath() const { return m_filePath; }

protected:
    // Application-data folder + "/config/" + name.
    static QString configFilePath(const QString& fileName);
    // Changes the content in memory only; callers that change many keys save once afterwards,
    // so the file never holds half of a record.
    void putValue(const QStringList& keyPath, const QVariant& value);
    void takeValue(const QStringList& keyPath);
    // Writes the content unless the file already holds it as this store last wrote it.
    bool saveContent();
    void setFilePath(const QString& filePath)
    {
        m_filePath = filePath;
        m_written = false;
        m_loadedBytes.clear();
    }
    const QVariantMap& content() const { return m_content; }

private:
    QString m_filePath;
    QVariantMap m_content;
    // What the last write to m_filePath put there.
    bool m_written = false;
    QVariantMap m_writtenContent;
    // The file as load() read it, until the first write: a save of the same bytes (the defaults
    // every start puts back) is then no write.
    QByteArray m_loadedBytes;
};
