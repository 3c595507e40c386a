#pragma once

#include "widgets/AbsDialogWidget.h"

#include <QHash>
#include <QSharedPointer>

class DocumentPropertiesAccess;
class QButtonGroup;
class QFrame;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The "File Properties" dialog of one document: file, page and information entries on the
// Description page, the permission summary on the Security page. Apply pushes one undoable
// properties command for title, subject, keywords and author. Run through DialogMgr::exec;
// kept by the opener for later openings. GUI thread.
class ProPertiesWidget final : public AbsDialogWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProPertiesWidget)

public:
    explicit ProPertiesWidget(QSharedPointer<DocumentPropertiesAccess> document, QWidget* parent = nullptr);
    ~ProPertiesWidget() override;

    int bottomBarHeight() override;
    // Fills every field from the document as it is now; edits not applied are dropped.
    void loadDocumentInfo();

    // "0.00 KB" below 1 MiB, then MB below 1 GiB, then GB; two decimals.
    static QString fileSizeText(qint64 bytes);

    // A value or caption field by its object name ("d_titleEdit", "s_Edits" rows by index).
    QLineEdit* field(const QString& objectName) const { return m_fields.value(objectName); }
    QLineEdit* securityValue(int row) const;
    QPushButton* descriptionButton() const { return m_descriptionBtn; }
    QPushButton* securityButton() const { return m_securityBtn; }
    QStackedWidget* pages() const { return m_pages; }
    QPushButton* applyButton() const { return m_applyBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }

private:
    QFrame* buildLeftArea();
    QFrame* buildRightTopArea();
    QFrame* buildRightBelowArea();
    QWidget* buildDescriptionPage();
    QWidget* buildSecurityPage();
    QFrame* buildGroup(QWidget* parent, int height, const QList<QPair<QString, QString>>& rows, bool captions);
    QLineEdit* addField(QWidget* parent, const QString& objectName, const QString& text = {});
    static QString captionName(const QString& caption);
    QLineEdit* addCaption(QWidget* parent, const QString& objectName, const QString& text);
    QString pageSizeText() const;
    void loadDescription();
    void loadSecurity();
    void onApply();
    void applyFields();
    void onCancel();

    QSharedPointer<DocumentPropertiesAccess> m_document;
    QButtonGroup* m_pageButtons = nullptr;
    QPushButton* m_descriptionBtn = nullptr;
    QPushButton* m_securityBtn = nullptr;
    QStackedWidget* m_pages = nullptr;
    QHash<QString, QLineEdit*> m_fields;
    QList<QLineEdit*> m_securityValues;
    QPushButton* m_applyBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
