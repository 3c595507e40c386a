#pragma once

// Minimal form of the edit mode until page content editing is built: it takes part in mode
// switching, carries the pending picture path and accepts the page-analysis answers.

#include "view/PDFModeBase.h"

#include <QList>
#include <QString>

class IPageObject;

class EditModeManager final : public PDFModeBase {
    Q_OBJECT
public:
    explicit EditModeManager(DocBusinessController* controller, QObject* parent = nullptr);
    ~EditModeManager() override;

    void setOperateType(int operateType) override;
    void enterMode() override;
    void leaveMode() override;
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    bool isActive() const { return m_active; }
    QString pendingImagePath() const { return m_pendingImagePath; }
    void setPendingImagePath(const QString& path) { m_pendingImagePath = path; }

    // Pages whose text must be parsed again when the mode is left.
    void addPagesToReparse(const QList<int>& pages);
    QList<int> pagesToReparse() const { return m_pagesToReparse; }
    // Answers of the paragraph and image analysis of a page.
    void createCellItems(int pageIndex);
    void createImageItems(int pageIndex, const QList<IPageObject*>& images);

signals:
    void parseParagraph(int pageIndex);
    void signalAnalyseImage(int pageIndex);

public slots:
    void slotImageHide(int mode, int operateType);

private:
    bool m_active = false;
    QString m_pendingImagePath;
    QList<int> m_pagesToReparse;
};
