#pragma once

#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;

// The comment list page of the navigation pane.
class CommentList final : public QWidget {
    Q_OBJECT

public:
    explicit CommentList(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);


signals:
    void toHideNaviView();

private:
    QSharedPointer<DocBusinessController> m_controller;
};
