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
namespace Qtitan {
class RibbonBar;
}

class DocTabPage final : public QWidget {
    Q_OBJECT
public:
    explicit DocTabPage(QWidget* parent = nullptr);
    ~DocTabPage() override;

    QSharedPointer<DocBusinessController> controller() const { return m_controller; }
    QSharedPointer<DocumentView> documentView() const { return m_view; }
    RightStackedView* rightStackedView() const { return m_rightView; }
    Qtitan::RibbonBar* ribbonBar() const { return m_ribbon; }
    // The thumbnail strip; null until the navigation pane is built.
    PageOprView* thumbnailView() const { return nullptr; }

    QString filePath() const { return m_path; }
    // Marks the page as holding a temporary OCR result, which goes with the page.
    void setOpenFlag(bool temporaryOcrResult) { m_temporaryOcrResult = temporaryOcrResult; }
    bool openFlag() const { return m_temporaryOcrResult; }

signals:
    // Starts the load: the page hands it to its controller.
    void openFile(QString filePath, QString pwd = QString());
    void openFileInTab(QString filePath, QVariant variant);
    // The document asks for another file (an empty path: the open dialog).
    void openNewFile(QString filePath);
    void openNewFileWithFlag(QString filepath, int tabTag);
    // The page asks its window to close it.
    void toClose();
    void sigFullScreen(bool bChecked);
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
    void startOpen(const QString& path, const QString& password);
    void removeTemporaryOcrResult() const;
    void showOpenedDocument(const DocOpenRspParam& param);
    void askOpenPassword(const DocOpenRspParam& param);
    void closePasswordPrompt();
    void storeReadingPosition();
    void setFullScreen(bool on);

    QSharedPointer<DocBusinessController> m_controller;
    QSharedPointer<DocumentView> m_view;
    RightStackedView* m_rightView = nullptr;
    Qtitan::RibbonBar* m_ribbon = nullptr;
    QString m_path;
    QSharedPointer<PasswordDialogWidget> m_passwordDialog;
    QEventLoop m_passwordLoop;
    Qt::WindowStates m_windowStateBeforeFullScreen;
    bool m_positionStored = false;
    bool m_temporaryOcrResult = false;
};
