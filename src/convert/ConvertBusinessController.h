// Minimal form until the conversion subsystem is built: the registry of open documents by path,
// which the conversions consult before converting a file that a tab holds.
#pragma once

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QWeakPointer>

class DocBusinessController;

class ConvertBusinessController final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Files the controller under its document's path (an earlier one there is replaced).
    void addOpenDocument(const QSharedPointer<DocBusinessController>& controller);
    // Forgets it, if it is the one filed under its path.
    void removeOpenDocument(const QSharedPointer<DocBusinessController>& controller);
    // The open document of a path; null when none is registered or it is gone.
    QSharedPointer<DocBusinessController> openDocument(const QString& path) const;

private:
    QHash<QString, QWeakPointer<DocBusinessController>> m_documents;
};
