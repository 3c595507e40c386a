// Minimal form until page management is built: the pop-up that selects pages of the document
// (all, odd, even).
#pragma once

#include <QList>
#include <QMenu>
#include <QSharedPointer>

class DocBusinessController;

class PageSelectWidget final : public QMenu {
    Q_OBJECT
public:
    PageSelectWidget(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);

signals:
    void pageSelectFinished(QList<int> pageIndexes);

private:
    void selectWhere(bool (*keep)(int pageIndex));

    QSharedPointer<DocBusinessController> m_controller;
};
