#pragma once

// Minimal form of the document tab until the tab subsystem is built: it owns the document's
// controller and page view, opens the file and shows it.

#include "engine/DocTaskParams.h"

#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;
class DocumentView;
class PageOprView;
class RightStackedView;

class DocTabPage final : public QWidget {
    Q_OBJECT
public:
    explicit DocTabPage(QWidget* parent = nullptr);
    ~DocTabPage() override;

    QSharedPointer<DocBusinessController> controller() const { return m_controller; }
    QSharedPointer<DocumentView> documentView() const { return m_view; }
    RightStackedView* rightStackedView() const { return m_rightView; }
    // The thumbnail strip; null until the navigation pane is built.
    PageOprView* thumbnailView() const { return nullptr; }

    void openFile(const QString& path, const QString& password = {});
    QString filePath() const { return m_path; }

signals:
    void openFileInTab(QString filePath, QVariant variant);
    void documentShown();

public slots:
    void onOpenFileFinish(DocOpenRspParam param);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSharedPointer<DocBusinessController> m_controller;
    QSharedPointer<DocumentView> m_view;
    RightStackedView* m_rightView = nullptr;
    QString m_path;
};
