#pragma once

// The comment mode: places the armed annotation kind, selects annotations, copies, cuts, pastes
// and deletes them, opens their notes and properties, and turns every change into an undo step.

#include "annot/AnnotBars.h"
#include "annot/AnnotationType.h"
#include "annot/ReadModeManager.h"
#include "view/AnnotActions.h"

#include <QColor>
#include <QGraphicsObject>
#include <QMap>
#include <QPointer>

#include <functional>

class AnnotPropertiesWidget;
class QAction;
class QGraphicsItem;
#include <QMenu>

class AnnotModeManager final : public ReadModeManager, public AnnotActions {
    Q_OBJECT
public:
    explicit AnnotModeManager(DocBusinessController* controller, QObject* parent = nullptr);
    ~AnnotModeManager() override;

    void setOperateType(int operateType) override;
    void enterMode() override;
    void leaveMode() override;
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool itemMouseReleaseEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool pageMousePressEvent(PageItem* page, QMouseEvent* event) override;
    bool pageMouseMoveEvent(PageItem* page, QMouseEvent* event) override;
    bool pageMouseReleaseEvent(PageItem* page, QMouseEvent* event) override;

    // The armed sticker or text box placed from the keyboard (Return): at the caret of the caret
    // navigation, else at the start of the text selection, else in the middle of the current
    // page's part in view; a sticker's note opens for its text. False when neither is armed.
    bool placeArmedByKeys();

    // Current text-markup colours by kind (1 highlight .. 4 tilde), shared with the selection bar.
    QSharedPointer<QMap<int, QColor>> markupColors() const { return m_markupColors; }

    // The default record of a kind from the comment preferences; it becomes the armed template.
    // Kinds that cannot be placed give an empty pointer and disarm.
    QSharedPointer<ovd::AnnotData> createDefaultAnnotData(int kind);
    QSharedPointer<ovd::AnnotData> armedAnnotData() const { return m_armed; }
    int armedAnnotType() const { return m_armed ? m_armed->kind : 0; }

    void setSelectedAnnotData(const QSharedPointer<ovd::AnnotData>& record);
    QSharedPointer<ovd::AnnotData> selectedAnnotData() const { return m_selected; }
    QSharedPointer<ovd::AnnotData> clipboardAnnotData() const { return m_clipboard; }
    // The item shown for the selected annotation; the page item owns it.
    void setSelectedAnnotItem(QGraphicsObject* item);
    QGraphicsObject* selectedAnnotItem() const { return m_selectedItem; }
    bool isSelectedItemVisible() const;
    void hideSelectedItem();

    void showAnnotFloatBar();
    void hideFloatBar();
    bool isFloatBarVisible() const;
    AnnotFloatBar* floatBar() const { return m_floatBar; }
    void showContextMenu(int kind);
    bool isContextMenuVisible() const;
    QMenu* contextMenu() const { return m_menu; }
    QSharedPointer<AnnotPropertiesWidget> propertiesWidget() const { return m_properties; }

    // Undo pushes; a null record does nothing.
    void deleteAnnot(const QSharedPointer<ovd::AnnotData>& record) override;
    void pushCreateCommand(const QSharedPointer<ovd::AnnotData>& record);
    void pasteAnnot(const QSharedPointer<ovd::AnnotData>& record);
    void pushColorCommand(const QSharedPointer<ovd::AnnotData>& record, int which);
    void pushResizeCommand(const QSharedPointer<ovd::AnnotData>& record, int popup);
    void pushAnnotWordCommand(const QSharedPointer<ovd::AnnotData>& record, int fieldFlag) override;
    void pushPropertiesCommand(const QSharedPointer<ovd::AnnotData>& record, int changeFlags);

    void closeSelectedPopup();
    void resetPopupLocation();
    void closeAllPopups();
    void setDefaultsFromSelected();

signals:
    // A sticker could not be placed; the text says why.
    void stickerRefused(QString message);

public slots:
    void setNewAnnotFromRead(int kind, bool isSetMode);
    // Switches to comment mode with a sticker of this picture armed (the sticker menu's choice).
    void armSticker(QString imageFile);
    void onAnnotColorChange(int type, QColor color);
    void onAnnotDeleteFinished(QSharedPointer<ovd::AnnotData> annotData);
    void onProperitiesChanged();
    void onAnnotCopy();
    void onAnnotDelete();
    void onAnnotCut();
    void onAnnotOpenPopup();
    void onAnnotOpenAllPopup();
    void onAnnotPaste();

private:
    void buildMenu();
    // The part of setNewAnnotFromRead and armSticker once the comment permission passed.
    void newAnnotFromRead(int kind, bool isSetMode);
    void armStickerNow(const QString& imageFile);
    // True when comments may change now; otherwise the prompt goes on and `retry` follows the
    // right password.
    bool commentAllowed(std::function<void()> retry = {});
    PageItem* pageItemOf(const QSharedPointer<ovd::AnnotData>& record) const;
    void pushCommand(class QUndoCommand* command);

    QSharedPointer<ovd::AnnotData> m_armed;
    QSharedPointer<ovd::AnnotData> m_selected;
    QSharedPointer<ovd::AnnotData> m_clipboard;
    QSharedPointer<QMap<int, QColor>> m_markupColors;
    QPointer<QMenu> m_menu;
    QList<QAction*> m_actions;
    QPointer<AnnotFloatBar> m_floatBar;
    QPointer<QGraphicsObject> m_selectedItem;
    QSharedPointer<AnnotPropertiesWidget> m_properties;
};
