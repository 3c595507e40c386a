#pragma once

#include "app/ViewState.h"
#include "app/ViewStateTarget.h"

#include <QObject>
#include <QTimer>

class DocumentView;
class QUndoStack;

// The history of one page view's positions (Previous View, Next View): an entry a second after
// the user stops scrolling and one for each turn or jump, none while the view moves itself.
// Owned by its view; GUI thread only.
class DocumentViewHistory final : public QObject, public ViewStateTarget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentViewHistory)
public:
    explicit DocumentViewHistory(DocumentView& view);
    ~DocumentViewHistory() override;

    QUndoStack* snapshotStack() const { return m_snapshotStack; }
    // Scroll moves record nothing for the next half second (the view moves itself).
    void lockSnapshots();
    bool snapshotsLocked() const { return m_snapshotLocked; }
    // State at the last history entry; scale 0 until the first baseline.
    ViewState lastRecordedState() const { return m_lastState; }
    void previousView();
    void nextView();
    void restoreViewState(const ViewState& state) override;
    // The view was shown: its first state, once laid out, is the history's baseline.
    void showEventBaseline();

public slots:
    void onViewSliderChange();
    void onRecordSnapshot();

private:
    void replay(bool forward);

    DocumentView& m_view;
    QUndoStack* m_snapshotStack = nullptr;
    QTimer m_snapshotTimer;
    QTimer m_unlockTimer;
    ViewState m_lastState;
    bool m_snapshotLocked = false;
};
