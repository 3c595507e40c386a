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

public slots:
    // Arms the annotation kind (1 highlight .. 6 sticker) and switches to comment mode with it,
    // after the comment permission check; a refused check goes back to read mode. Turning a
    // current text selection into the annotation at once comes with the annotation subsystem.
    void setNewAnnotFromRead(int kind, bool isSetMode);

private:
    QSharedPointer<QMap<int, QColor>> m_markupColors;
    int m_armedType = 0;
};
