#include "annot/AnnotModeManager.h"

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
