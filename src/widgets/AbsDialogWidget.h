#pragma once

#include <QEventLoop>
#include <QString>
#include <QWidget>

// Content of a dialog frame run by DialogMgr. The frame never owns it: callers hold it through a
// QSharedPointer, so one content can be shown again in a new frame after its first frame closed.
class AbsDialogWidget : public QWidget {
    Q_OBJECT
public:
    explicit AbsDialogWidget(QWidget* parent = nullptr);
    ~AbsDialogWidget() override;

    QString dialogId() const;
    // An empty id is ignored; fixed ids let code close a dialog it does not hold.
    void setDialogId(const QString& id);
    QEventLoop& eventLoop();

    // 0x100 runs dismiss(); any other id is reported through SigButtonClicked.
    void handleButton(int id);

    // Extra widget for the left end of the frame's bottom bar; none by default.
    virtual QWidget* bottomWidget();
    // Wanted bottom bar height; negative keeps the frame's default, 0 means no bar at all.
    virtual int bottomBarHeight();
    // Runs when the frame is closed by its title bar or the window system. May run more than
    // once and after the frame is gone.
    virtual void dismiss();

signals:
    void SigButtonEnable(int iBtnId, bool bEnable);
    void SigButtonClicked(int iBtnId);
    void SigDialogBtn(int id);

private:
    QString m_dialogId;
    QEventLoop m_eventLoop;
};
