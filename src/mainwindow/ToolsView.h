#pragma once

#include "app/OpenFollowUp.h"

#include <QList>
#include <QWidget>

class CreatePdfMenu;
class QScrollArea;
class ToolsCenterWidget;
class ToolsFlowLayout;
class ToolsItemButton;

// The tools page of the start page: cards under the headings PDF AI, Edit, Convert and Create PDF
// that ask for a file and hand it on (to the main windows with an operator, to the batch
// conversion with a target, or to the Create-PDF job). The cards wrap by the available width.
class ToolsView final : public QWidget {
    Q_OBJECT
public:
    explicit ToolsView(QWidget* parent = nullptr);

    // Open a chosen PDF file in a tab, then apply the operator (1 edit, 2 AI assistant, 3 OCR).
    void openWithOperator(OpenFollowUp operatorType);
    // Convert the chosen PDF files to the target (0 docx, 2 xlsx, 4 pptx, 6 jpg).
    void convertWithTarget(int target);

    ToolsCenterWidget* centerWidget() const { return m_center; }
    QList<ToolsItemButton*> cards() const { return m_cards; }
    // The flow layout of a section: 0 PDF AI, 1 Edit, 2 Convert, 3 Create PDF.
    ToolsFlowLayout* sectionLayout(int section) const { return m_sections.value(section); }
    CreatePdfMenu* createPdfMenu() const { return m_createPdfMenu; }

private:
    struct Card {
        const char* objectName;
        const char* title;
        int height;
        QStringList lines;
    };
    void addSection(const QString& heading, const char* labelName, const QList<Card>& cards, bool last);

    QScrollArea* m_scrollArea = nullptr;
    ToolsCenterWidget* m_center = nullptr;
    QList<ToolsItemButton*> m_cards;
    QList<ToolsFlowLayout*> m_sections;
    CreatePdfMenu* m_createPdfMenu = nullptr;
};
