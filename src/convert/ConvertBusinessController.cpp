#include "convert/ConvertBusinessController.h"

#include "engine/DocBusinessController.h"

void ConvertBusinessController::addOpenDocument(const QSharedPointer<DocBusinessController>& controller)
{
    if (!controller)
        return;
    const QString path = controller->documentInfo().path();
    if (!path.isEmpty())
        m_documents.insert(path, controller);
}

void ConvertBusinessController::removeOpenDocument(const QSharedPointer<DocBusinessController>& controller)
{
    if (!controller)
        return;
    for (auto it = m_documents.begin(); it != m_documents.end();) {
        if (it.value() == controller || !it.value())
            it = m_documents.erase(it);
        else
            ++it;
    }
}

QSharedPointer<DocBusinessController> ConvertBusinessController::openDocument(const QString& path) const
{
    return m_documents.value(path).toStrongRef();
}
