#pragma once

// Minimal form of the document tab until the tab subsystem is built: it owns the document's
// controller and page view, opens the file, shows it in its last or preferred view, asks for an
// open password, and reports files that cannot be opened.

#include "engine/DocTaskParams.h"

#include <QEventLoop>
#include <QSharedPointer>
#include <QVariant>
#include <QWidget>

class DocBusinessController;
class DocumentView;
class PageOprView;
class PasswordDialogWidget;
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
    // The opened document is laid out and shown.
    void documentShown();
    // The file could not be opened, or the user gave up on its password.
    void cancelOpenFile(DocTabPage* page);

public slots:
    void onOpenFileFinish(DocOpenRspParam param);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showOpenedDocument(const DocOpenRspParam& param);
    void askOpenPassword(const DocOpenRspParam& param);
    void closePasswordPrompt();
    void storeReadingPosition();
    void setFullScreen(bool on);

    QSharedPointer<DocBusinessController> m_controller;
    QSharedPointer<DocumentView> m_view;
    RightStackedView* m_rightView = nullptr;
    QString m_path;
    QSharedPointer<PasswordDialogWidget> m_passwordDialog;
    QEventLoop m_passwordLoop;
    Qt::WindowStates m_windowStateBeforeFullScreen;
    bool m_positionStored = false;
};
