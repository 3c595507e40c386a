#pragma once

// Minimal form of the comment mode until the annotation subsystem is built.

#include "annot/ReadModeManager.h"

#include <QColor>
#include <QMap>

class AnnotModeManager final : public ReadModeManager {
    Q_OBJECT
public:
    explicit AnnotModeManager(DocBusinessController* controller, QObject* parent = nullptr);
    ~AnnotModeManager() override;

    // Current text-markup colours by kind (1 highlight .. 4 tilde), shared with the selection bar.
    QSharedPointer<QMap<int, QColor>> markupColors() const { return m_markupColors; }
    int armedAnnotType() const { return m_armedType; }
    void createDefaultAnnotData(int kind) { m_armedType = kind; }

private:
    QSharedPointer<QMap<int, QColor>> m_markupColors;
    int m_armedType = 0;
};
