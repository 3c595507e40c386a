#pragma once

#include "app/EditAnswers.h"
#include "app/TextProperty.h"
#include "app/VisibleComponetType.h"

#include <QHash>
#include <QSharedPointer>
#include <QWidget>

class AdjustCombo;
class ColorSettingButton;
class DocBusinessController;
class EditAngleValidator;
class QAction;
class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class SignalCenter;

// The properties panel of edit mode: the kind of the selection, the text properties of the
// selected text blocks and the object commands (align, distribute, rotate, flip, replace,
// angle). It holds no document data: it shows what the items report through the document's
// SignalCenter and turns each user action into one SignalCenter signal; the edit mode's items ask
// it what new text looks like, what it shows and for its menus (EditPanelAnswers).
class EditPropView final : public QWidget, public EditPanelAnswers {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditPropView)

public:
    explicit EditPropView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);
    ~EditPropView() override;

    VisibleComponetType visibleComponet() const { return m_visibleType; }

    TextProperty newTextProperty() const override;
    VisibleComponetType shownComponent() const override { return m_visibleType; }
    QSharedPointer<QMenu> alignMenu() override;
    QSharedPointer<QMenu> distributeMenu() override;

signals:
    void closeView();

private slots:
    void onEditPropEnable(bool enable);
    void onTextPropertyFromItem(TextProperty property);
    void onColorBtn();
    void onFontZoomInBtn();
    void onFontZoomOutBtn();
    void onEditDistributeEnableChange(bool bEnable);
    void onVisibleComponet(VisibleComponetType type);
    void onEditImageAngle(int nAngle);
    void onEditImageEnable(bool bEnable);
    void onEditImageReplaceEnable(bool bEnable);
    void onEditImageAlign(bool bEnable, int nCount);
    void onEditImageDistribute(bool bEnable);

private:
    // Construction
    void setupUi();
    QWidget* buildFontSection();
    QWidget* buildTypeSection();
    QWidget* buildObjectSection();
    QPushButton* makeButton(const QString& name, bool checkable = false);
    QFrame* makeLine(const QString& name, const QSize& fixed);
    QLabel* makeLabel(const QString& text, const QString& name);
    void setupObjectBox(AdjustCombo* box, const QString& name);
    void fillLists();
    void initConnections();

    // Font face and size
    void onFontChosen(const QString& face);
    void onSizeIndexChanged(int index);
    void onSizeEdited();
    void stepSize(bool up);
    void chooseSizeItem(int index);
    void showElidedFace(const QString& face);

    // Align and distribute boxes
    int selectedCount() const;
    void showBoxAction(AdjustCombo* box, const QSharedPointer<QAction>& action);
    void popupBoxMenu(AdjustCombo* box, bool align);
    void sendAlign(int kind);
    void sendDistribute(int kind);

    void onAngleReturn();

    QSharedPointer<DocBusinessController> m_controller;
    QSharedPointer<SignalCenter> m_hub;
    VisibleComponetType m_visibleType = VisibleNone;
    bool m_listChoice = false;
    // The size the box shows as the selection's or as last sent: an edit that ends on it (the
    // focus leaving after a list choice or a report) changes nothing.
    double m_shownSize = -1;
    // The face as the items and the list know it; the box may show it elided.
    QString m_fullFace;
    // A document's faces as the list names them, for as long as the list has this many entries:
    // each keystroke reports the caret's face again, and matching it against every listed family
    // takes longer than the keystroke's own edit.
    QHash<QString, QString> m_listedFaces;
    int m_listedFacesCount = -1;
    // The face, and the box's text and width, last shown for it: the same face again changes nothing.
    QString m_shownFace;
    QString m_shownFaceText;
    int m_shownFaceWidth = -1;

    QSharedPointer<QAction> m_alignAction;
    QSharedPointer<QAction> m_alignDisabledAction;
    QSharedPointer<QAction> m_distributeAction;
    QSharedPointer<QAction> m_distributeDisabledAction;

    QLabel* m_titleLabel = nullptr;
    QPushButton* m_closeBtn = nullptr;
    QFrame* m_typeLine = nullptr;
    QFrame* m_fontLine = nullptr;
    QFrame* m_objectLine = nullptr;
    QWidget* m_typeSection = nullptr;
    QWidget* m_fontSection = nullptr;
    QWidget* m_objectSection = nullptr;
    QWidget* m_imageRow1 = nullptr;
    QWidget* m_imageRow2 = nullptr;
    AdjustCombo* m_fontBox = nullptr;
    AdjustCombo* m_sizeBox = nullptr;
    QLineEdit* m_sizeEdit = nullptr;
    QPushButton* m_sizeUpBtn = nullptr;
    QPushButton* m_sizeDownBtn = nullptr;
    ColorSettingButton* m_colorBtn = nullptr;
    QPushButton* m_boldBtn = nullptr;
    QPushButton* m_italicBtn = nullptr;
    QPushButton* m_underlineBtn = nullptr;
    QPushButton* m_strikeoutBtn = nullptr;
    QPushButton* m_superscriptBtn = nullptr;
    QPushButton* m_subscriptBtn = nullptr;
    QButtonGroup* m_alignGroup = nullptr;
    QPushButton* m_rotateLeftBtn = nullptr;
    QPushButton* m_rotateRightBtn = nullptr;
    QPushButton* m_hFlipBtn = nullptr;
    QPushButton* m_vFlipBtn = nullptr;
    QPushButton* m_replaceBtn = nullptr;
    QFrame* m_row2Line = nullptr;
    AdjustCombo* m_alignBox = nullptr;
    AdjustCombo* m_distributeBox = nullptr;
    QLabel* m_angleLabel = nullptr;
    QLineEdit* m_angleEdit = nullptr;
};
