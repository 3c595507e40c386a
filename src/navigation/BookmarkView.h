#pragma once

#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;

// The bookmarks page of the navigation pane.
class BookmarkView final : public QWidget {
    Q_OBJECT

public:
    explicit BookmarkView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);

    QSharedPointer<DocBusinessController> docController() const { return m_controller; }

signals:
    void toHideNaviView();

private:
    QSharedPointer<DocBusinessController> m_controller;
};
