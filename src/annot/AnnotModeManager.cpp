#include "annot/AnnotModeManager.h"

#include "engine/DocBusinessController.h"

AnnotModeManager::AnnotModeManager(DocBusinessController* controller, QObject* parent)
    : ReadModeManager(controller, parent),
      m_markupColors(QSharedPointer<QMap<int, QColor>>::create(QMap<int, QColor>{
          {1, QColor(QStringLiteral("#FFEB3B"))},
          {2, QColor(QStringLiteral("#2FBDF7"))},
          {3, QColor(QStringLiteral("#F44336"))},
          {4, QColor(QStringLiteral("#4CAF50"))},
      }))
{
}

AnnotModeManager::~AnnotModeManager() = default;

void AnnotModeManager::setNewAnnotFromRead(int kind, bool isSetMode)
{
    Q_UNUSED(isSetMode)
    if (!m_controller)
        return;
    if (!m_controller->checkModePermission(1)) {
        m_controller->switchMode(0, 0);
        return;
    }
    createDefaultAnnotData(kind);
    m_controller->switchMode(1, kind);
}
