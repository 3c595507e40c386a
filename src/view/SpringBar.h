#pragma once

#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;
class QLabel;
class QPropertyAnimation;
class QPushButton;

// The 36 px notice bar along the top of a page view: after an open it tells of a restricted
// document ("Enable edit") or a scanned one ("Perform OCR"). It slides up out of sight when
// closed, when the OCR notice is switched off for good, or when the permission password passed.
class SpringBar final : public QWidget {
    Q_OBJECT
public:
    enum NoticeType { NoNotice = 0, Restricted = 1, Scanned = 2 };

    SpringBar(QSharedPointer<DocBusinessController> controller, QWidget* parent = nullptr);
    ~SpringBar() override;

    // Shows the notice of a type; any other type changes nothing. A scanned notice stays hidden
    // while the preference General / SpringBarIsNotRemind is set.
    void setNoticeType(int type);
    int noticeType() const { return m_noticeType; }

    QLabel* messageLabel() const { return m_messageLabel; }
    // The whole notice; the label shows it elided to its width.
    QString message() const { return m_message; }
    QPushButton* actionButton() const { return m_actionButton; }
    QPushButton* remindButton() const { return m_remindButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    bool isSliding() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setMessage(const QString& text);
    void fitMessage();
    void startSlide();
    void runAction();
    void stopReminding();

    QSharedPointer<DocBusinessController> m_controller;
    int m_noticeType = NoNotice;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_actionButton = nullptr;
    QPushButton* m_remindButton = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    QLabel* m_messageLabel = nullptr;
    QString m_message;
};
