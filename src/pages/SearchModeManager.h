#pragma once

// Minimal form of the search-highlight mode until search is built.

#include "view/PDFModeBase.h"

class QPainter;

class SearchModeManager final : public PDFModeBase {
    Q_OBJECT
public:
    explicit SearchModeManager(DocBusinessController* controller, QObject* parent = nullptr);
    ~SearchModeManager() override;

    void setOperateType(int operateType) override;
    void enterMode() override { m_active = true; }
    void leaveMode() override { m_active = false; }
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    bool isActive() const { return m_active; }
    // Paints the search hits of one page; none until search is built.
    void paintPage(QPainter* painter, int pageIndex);

private:
    bool m_active = false;
};
