#pragma once

#include "app/DocumentInfo.h"
#include "widgets/BaseModalDialog.h"

#include <QSharedPointer>

class DocumentPropertiesAccess;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// Sets the open password, the permission password and the functions to restrict of one
// document. An accepted Save hands the settings to the document as pending security and marks
// it modified; the next save of the working copy writes them. One per document tab, hidden
// between uses. GUI thread.
class EncryptWidget final : public BaseModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EncryptWidget)

public:
    // The restriction boxes, in the order they are shown.
    enum Restriction { PrintBox = 0, CopyBox, CommentBox, PagesBox, FormsBox, RestrictionCount };

    // PDF permission words written by Save.
    static constexpr quint32 AllAllowed = 0xFFFFFFFC;
    static constexpr quint32 PermissionStart = 0xFFFFFFF4;
    // The engine keeps passwords of at most this many bytes; longer ones would fail every save.
    static constexpr int MaxPasswordLength = 127;

    explicit EncryptWidget(QSharedPointer<DocumentPropertiesAccess> document, QWidget* parent = nullptr);
    ~EncryptWidget() override;

    // Presets the controls from the record taken at construction.
    void loadCurrentSecurity();
    // Makes the current controls the state that Cancel and close return to.
    void collectInput();
    // The permission word for the restriction boxes checked in `checked` (indexed by Restriction).
    static quint32 permissionWord(const QList<bool>& checked);

    QCheckBox* openPasswordBox() const { return m_openBox; }
    QLineEdit* openPasswordEdit() const { return m_openRow.edit; }
    QToolButton* openPasswordEye() const { return m_openRow.eye; }
    QCheckBox* permissionPasswordBox() const { return m_editBox; }
    QLineEdit* permissionPasswordEdit() const { return m_editRow.edit; }
    QCheckBox* restrictionBox(int restriction) const { return m_restrictions.value(restriction); }
    QPushButton* saveButton() const { return m_saveBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }

public slots:
    void endDialog() override;
    void onOpenBox(bool state);
    void onEditBox(bool state);
    // True when the input was accepted and handed to the document.
    bool onSave();

protected:
    void answer(int code) override;

private:
    struct SavedState {
        bool openOn = false;
        QString openText;
        bool editOn = false;
        QString editText;
        QList<bool> restrictions = QList<bool>(RestrictionCount, false);
    };
    // The widgets of one password row.
    struct PasswordRow {
        QLabel* label = nullptr;
        QFrame* frame = nullptr;
        QLineEdit* edit = nullptr;
        QToolButton* eye = nullptr;
    };

    void buildForm();
    QLayout* buildPasswordRow(PasswordRow& row, const QString& placeholder);
    QLayout* buildRestrictions();
    QWidget* buildBottomFrame();
    void setRowEnabled(const PasswordRow& row, bool enabled);
    void restoreSavedState();
    QList<bool> checkedRestrictions() const;
    void refuse(const QString& text);

    QSharedPointer<DocumentPropertiesAccess> m_document;
    DocumentInfo m_info;
    SavedState m_saved;
    QCheckBox* m_openBox = nullptr;
    PasswordRow m_openRow;
    QCheckBox* m_editBox = nullptr;
    PasswordRow m_editRow;
    QLabel* m_restrictionsLabel = nullptr;
    QList<QCheckBox*> m_restrictions;
    QFrame* m_bottomFrame = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QPushButton* m_saveBtn = nullptr;
};
