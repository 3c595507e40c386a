#pragma once

#include "app/ModeType.h"
#include "engine/DocPermissionGate.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>

#include <type_traits>

class DocBusinessController;
class DocMode;

// The interaction modes of one document: the mode objects the features make on first use, the
// current mode and its operation, the switch between them (leave, panel, enter, then the signal
// hub's modeChanged) and the permission a mode asks for. No mode is made or entered once the
// document's close has begun. GUI thread.
class DocModeSwitch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocModeSwitch)

public:
    explicit DocModeSwitch(DocBusinessController& controller);
    ~DocModeSwitch() override;

    // The mode object of a mode, made on first use; empty for None and once the close has begun.
    QSharedPointer<DocMode> modeManager(ModeType mode);
    void switchMode(ModeType mode, int operateType);
    template <typename Operate>
    requires std::is_enum_v<Operate>
    void switchMode(ModeType mode, Operate operate) { switchMode(mode, static_cast<int>(operate)); }
    // switchMode after the mode's permission; a refused one ends in read mode.
    void changeMode(ModeType mode, int operateType);
    template <typename Operate>
    requires std::is_enum_v<Operate>
    void changeMode(ModeType mode, Operate operate) { changeMode(mode, static_cast<int>(operate)); }
    void resetMode() { switchMode(ModeType::Read, ReadOperate::Hand); }
    // The permission of the mode (comment 5, edit 4), asked as the controller's requestPermission
    // asks; other modes are allowed at once.
    void checkModePermission(ModeType mode, const QObject* context, DocPermissionGate::Answer answer);
    QSharedPointer<DocMode> currentMode() const { return m_currentModeManager; }
    ModeType currentModeType() const { return m_currentMode; }
    int currentOperateType() const;
    // The read mode's pointer tool the ribbon shows checked (kept while another mode is on).
    ReadOperate cursorType() const { return m_cursorType; }
    void setCursorType(ReadOperate tool) { m_cursorType = tool; }

    // The document is going: the modes are dropped without leaving, so none starts new work.
    void dropModes();

private:
    DocBusinessController& m_controller;
    ModeType m_currentMode = ModeType::None;
    ReadOperate m_cursorType = ReadOperate::Hand;
    QSharedPointer<DocMode> m_currentModeManager;
    QMap<ModeType, QSharedPointer<DocMode>> m_modeManagers;
};
