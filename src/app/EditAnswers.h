#pragma once

#include "app/TextProperty.h"
#include "app/VisibleComponetType.h"

#include <QPointer>
#include <QSharedPointer>

class QMenu;

// What the edit mode's items ask the format panel, answered by the call itself.
class EditPanelAnswers {
public:
    // The properties newly typed or pasted text takes.
    virtual TextProperty newTextProperty() const = 0;
    // What the panel shows: text, image, both or none.
    virtual VisibleComponetType shownComponent() const = 0;
    // The panel's align and distribute menus for the selection shown; none when it shows nothing
    // they apply to.
    virtual QSharedPointer<QMenu> alignMenu() = 0;
    virtual QSharedPointer<QMenu> distributeMenu() = 0;

protected:
    ~EditPanelAnswers() = default;
};

// What the panel asks the page item that holds the edit mode's selection.
class EditSelectionAnswers {
public:
    virtual int selectedBlockCount() const = 0;
    virtual int selectedImageCount() const = 0;

protected:
    ~EditSelectionAnswers() = default;
};

// A document's answerers, each set by the object that answers and gone with it: unanswered, the
// asker keeps its own default (nothing is shown, nothing selected).
class EditAnswers final {
public:
    void setPanel(QObject* owner, EditPanelAnswers* panel) { m_panel = {owner, panel}; }
    EditPanelAnswers* panel() const { return m_panel.get(); }
    // The page item that holds the text-block selection, and the one that holds the image
    // selection; clearing names the holder so that a newer one stays.
    void setBlockSelection(QObject* owner, EditSelectionAnswers* holder) { m_blocks = {owner, holder}; }
    void setImageSelection(QObject* owner, EditSelectionAnswers* holder) { m_images = {owner, holder}; }
    void clearBlockSelection(const QObject* owner) { m_blocks.clear(owner); }
    void clearImageSelection(const QObject* owner) { m_images.clear(owner); }
    int selectedBlockCount() const { return m_blocks.get() ? m_blocks.get()->selectedBlockCount() : 0; }
    int selectedImageCount() const { return m_images.get() ? m_images.get()->selectedImageCount() : 0; }

private:
    template <typename T>
    struct Held {
        QPointer<QObject> owner;
        T* answers = nullptr;
        T* get() const { return owner ? answers : nullptr; }
        void clear(const QObject* who)
        {
            if (owner == who)
                *this = {};
        }
    };
    Held<EditPanelAnswers> m_panel;
    Held<EditSelectionAnswers> m_blocks;
    Held<EditSelectionAnswers> m_images;
};
