#pragma once

#include "app/EditAnswers.h"
#include "app/ModeType.h"
#include "app/SaveRspAction.h"
#include "app/TextProperty.h"
#include "app/VisibleComponetType.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

class PageItem;
namespace ovd {
class AnnotData;
}

// Per-document switchboard of user-interface events: signals only, each a notification. Emitters
// and receivers live on the GUI thread. What one part must ask another and hear at once goes
// through the typed answerers it carries (editAnswers), not through a signal.
class SignalCenter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignalCenter)

public:
    explicit SignalCenter(QObject* parent = nullptr);

    // The format panel's and the selection's answers to the edit mode's questions.
    EditAnswers& editAnswers() { return m_editAnswers; }

signals:
    // Page position, zoom and view history
    void currentPageChanged(int pageIndex);
    void scaleChanged(double scale);
    void pageCountChanged();
    void ScrollBarValueChanged();
    void documentViewSizeChange();
    void sigChangeViewType(int iViewType);
    void sigChangeFitViewType(int iFitViewType);
    void sigPreviosView();
    void sigNextView();
    void topPage();
    void bottomPage();
    void movePos(int pageIndex, QRectF iconRect, QRectF viewRect);
    void fullScreen(bool checked);
    void snapshotCanUndo(bool can);
    void snapshotCanRedo(bool can);

    // Document state, saving and modes
    void docModify(bool modify);
    void docNoUndoModify(bool modify);
    void saveFile(SaveRspAction saveAction = SaveOnly);
    // A PDF dropped on the page area or the strip: the tab opens it in a new tab.
    void openFileInTab(QString filePath, QVariant variant);
    void updateCoverFinish(QString filePath);
    void pageExtract();
    void cropFinish();
    void needParsePages(QList<int> pageIndexs);
    void passEditPermission();
    void modeChanged(ModeType mode, int operateType);
    void endReadMode();

    // Text formatting
    void textPropertyFromItem(TextProperty property);
    void editFontSizeChange(float fontsize);
    void editFontChange(QString fontFace);
    void editColorChange(uint color);
    void editTextBoldChange();
    void editTextItalicChange();
    void editTextUnderlineChange();
    void editTextStrikeoutChange();
    void editTextSuperScriptChange();
    void editTextSubScriptChange();
    void editTextAlignChange(int align);

    // Paragraph blocks in edit mode
    void editObjHFlip();
    void editObjVFlip();
    void editObjClockwiseRotate();
    void editObjAntiClockwiseRotate();
    void moveParagraphItems(PageItem* pageItem, float dx, float dy);
    void deleteParagraphItems(PageItem* pageItem);
    void selectParagraphItems(PageItem* pageItem);
    // A command changed this paragraph of the page with this engine handle: its block lays it out
    // again and repaints `area` (what it covered before) with what it covers now. Sent directly,
    // before the command moves the caret.
    void paragraphEdited(quint64 pageHandle, int paragraphId, QRectF area);
    void editObjAlignChange(int align);
    void editObjDistributeChange(int distribute);
    void editPropViewEnable(bool enable);
    void editDistributeEnableChange(bool enable);
    void editVisibleComponet(VisibleComponetType type);

    // Image objects in edit mode
    void editImageAlign(bool bEnable, int nCount);
    void editImageDistribute(bool bEnable);
    void signalRotateLeft();
    void signalRotateRight();
    void signalHorizontalFlip();
    void signalVerticalFlip();
    void signalEditImageAngle(int nAngle);
    void signalReplaceImage();
    void editImageEnable(bool bEnable);
    void editImageReplaceEnable(bool bEnable);
    void editImageAngle(int nAngle);
    void signalImageAlign(int type);
    void signalImageDistribute(int type);

    // Comments
    void commentAdd(QSharedPointer<ovd::AnnotData> annotData);
    void commentDelete(QSharedPointer<ovd::AnnotData> annotData);
    void focusOut();

    // Side panels and tools
    void aiFrameShow();
    void searchBarShow();
    void searchBarHide();
    void updatePrintPage(QSharedPointer<QImage> previewImage);
    // A print job of this document failed; the text says how, for the user.
    void printFailed(QString text);
    void startOcr();

private:
    EditAnswers m_editAnswers;
};
