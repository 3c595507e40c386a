#pragma once

#include "app/SaveRspAction.h"
#include "engine/DocTaskParams.h"

#include <QObject>
#include <QString>
#include <QTimer>

class DocBusinessController;

// How one document is saved: the save into the working copy (put in place at once, or at the
// close), the save as, the periodic auto-save copy and the recovery copy, and the copies' fate
// when the document closes. Results come back here and end in saveFileFinish.
// GUI thread.
class DocSaveRoute final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocSaveRoute)

public:
    // Starts or stops the auto-save timer from the preferences, and follows their changes.
    explicit DocSaveRoute(DocBusinessController& controller);
    ~DocSaveRoute() override;

    // Both return the save task's id, 0 when nothing was submitted (no change to save, no
    // document, the dialog cancelled); saveFileFinish then carries that id.
    TaskId save(SaveRspAction saveAction = SaveOnly);
    // An empty `target` lets the user choose it, starting from `original`.
    TaskId saveAs(const QString& original, const QString& target,
                  SaveAsFollowUp rspAction = SaveAsFollowUp::ShowInFileManager);
    // For a modified document: writes its auto-save copy now and keeps that copy through the
    // close, for the next start to offer (a quit by signal). The task id; 0 when unmodified.
    TaskId saveRecoveryCopy();
    // The auto-save timer's slot: an auto-save copy when there is something unsaved.
    void onAutoSave();
    void stopAutoSave() { m_autoSaveTimer.stop(); }

    // A change the undo stack does not hold.
    bool modifiedWithoutUndo() const { return m_modifiedWithoutUndo; }
    void setModifiedWithoutUndo(bool modified);

    // The engine document of `path` is gone: its working copy replaces the file (unless the cloud
    // drive uploads it), this run's auto-save copy goes unless kept, and a document that was itself
    // a copy goes. `ownCopy`: this run wrote the working copy.
    void putCopiesInPlace(const QString& path, bool ownCopy, bool changedOnDisk);

signals:
    // After every save and save as that is not an auto-save, failures included (result not 1).
    void saveFileFinish(DocSaveRspParam param);

private:
    void onUpdatePreferParam();
    TaskId submitSave(SaveRspAction saveAction, bool overwriteChanged);
    void onSaveTaskFinished(const DocSaveRspParam& param);
    void onFileChangedAtSave(DocSaveRspParam param);
    void onFileChangedAnswered(DocSaveRspParam param, int answer);
    TaskId submitSaveAs(const QString& target, SaveAsFollowUp rspAction, bool autoSave);
    void onSaveAsTaskFinished(const DocSaveRspParam& param);
    void finishSave(const DocSaveRspParam& param);
    // Tells why the save failed, with Save As to keep the edits elsewhere; does not wait.
    void offerSaveAs(const QString& text);
    QString chooseSaveAsTarget(const QString& original) const;
    void reloadAllPages();
    static void replaceWithWorkingCopy(const QString& path, const QString& workingCopy, bool changedOnDisk);
    // An empty `cause` puts the copy in place; otherwise, or when that fails, the user hears why.
    static void putWorkingCopyInPlace(const QString& path, const QString& workingCopy, QString cause);

    DocBusinessController& m_controller;
    QTimer m_autoSaveTimer;
    bool m_modifiedWithoutUndo = false;
    bool m_keepAutoSaveCopy = false;
    // An auto-save copy an earlier run left waits for the recovery question: only our own goes.
    bool m_autoSaveCopyWritten = false;
};
