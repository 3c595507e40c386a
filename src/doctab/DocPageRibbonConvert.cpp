// The Convert page. Every button ends in a conversion slot, which calls the conversion entry
// point with the document's path and a target code; the buttons differ only in the usage events.
#include "DocPageRibbonTabBar.h"

#include "app/GuiUtil.h"
#include "convert/CreatePdfMenu.h"
#include "engine/DocBusinessController.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"

#include <QMenu>
#include <QToolButton>

namespace {
// Fills the Convert page from small tables of commands. Each table row becomes an action whose
// trigger optionally sends the source event and then calls a member slot of the ribbon. Create PDF
// and Batch Convert are wired by hand, and the less frequent formats sit in a drop-down menu
// behind the More button. The Create PDF menu must have been built before the page is, because
// buildConvertPage uses it at once.
constexpr int kMoreMenuWidth = 136;

using Slot = void (DocPageRibbonTabBar::*)(bool);

// One row of a button table. The text is only marked for translation there and translated when the
// action is made. Set sourceEvent to false for a slot that sends ConvertSource itself, or the
// event goes out twice.
struct Command {
    const char* icon;
    const char* text;
    Slot slot;
    bool sourceEvent;
};
} // namespace

void DocPageRibbonTabBar::buildCreatePdfMenu()
{
    m_createPdfMenu = new CreatePdfMenu(this);
    m_createPdfMenu->setWindowFlag(Qt::NoDropShadowWindowHint);
}

// The lambda copies the slot pointer and the flag, since the table rows they come from are gone by
// the time of a click. The source event goes out before the conversion, and the slot gets true
// whatever the action's checked state.
void DocPageRibbonTabBar::connectConversion(QAction* action, Slot slot, bool sourceEvent)
{
    connect(action, &QAction::triggered, this, [this, slot, sourceEvent] {
        if (sourceEvent)
            sendEvent(QStringLiteral("Convert"), QStringLiteral("ConvertSource"), QStringLiteral("FromConvertModule"));
        (this->*slot)(true);
    });
}

void DocPageRibbonTabBar::buildConvertPage(Qtitan::RibbonPage* page)
{
    // Needs buildCreatePdfMenu to have run; buildSharedPopups calls it while the File menu is
    // built, so the quick-access bar comes before this page.
    m_createPdfMenu->setDocController(m_controller);
    addCursorGroup(page);

    Qtitan::RibbonGroup* create = addGroup(page);
    QAction* createPdf = makeAction(QStringLiteral(":/img/ribbonbar/convert/createPdf.svg"), tr("&Create PDF"));
    // Straight to choosing the files: the button has no drop-down part.
    connect(createPdf, &QAction::triggered, m_createPdfMenu, &CreatePdfMenu::onCreateFromFile);
    addBigButton(create, createPdf, false);

    const auto addButtons = [this](Qtitan::RibbonGroup* group, std::initializer_list<Command> commands) {
        for (const Command& command : commands) {
            QAction* action = makeAction(QString::fromLatin1(command.icon), tr(command.text));
            connectConversion(action, command.slot, command.sourceEvent);
            addBigButton(group, action, false);
        }
    };
    addButtons(addGroup(page),
               {{":/img/ribbonbar/convert/word.svg", QT_TR_NOOP("&To Word"), &DocPageRibbonTabBar::slotToWordGA, true},
                {":/img/ribbonbar/convert/excel.svg", QT_TR_NOOP("&To Excel"), &DocPageRibbonTabBar::slotToExcelGA, true},
                {":/img/ribbonbar/convert/ppt.svg", QT_TR_NOOP("&To Powerpoint"), &DocPageRibbonTabBar::slotToPPTGA,
                 true}});
    // Kept in a variable because the More button joins this group further down, after its menu has
    // been filled.
    Qtitan::RibbonGroup* others = addGroup(page);
    addButtons(others,
               {{":/img/ribbonbar/convert/image.svg", QT_TR_NOOP("&To Image"), &DocPageRibbonTabBar::slotToImageGA, true},
                {":/img/ribbonbar/convert/pdf.svg", QT_TR_NOOP("&To PDF/A"), &DocPageRibbonTabBar::slotToPDFA, false}});

    m_convertMoreMenu = makeDropMenu(page);
    m_convertMoreMenu->setWindowFlag(Qt::NoDropShadowWindowHint);
    m_convertMoreMenu->setFixedWidth(kMoreMenuWidth);
    // The EPUB row names the plain slot with no source event, so choosing it sends no usage event
    // from this class, whereas the text row sends ConvertSource and then ToTXT.
    const Command more[] = {
        {":/img/ribbonbar/convert/rtf.svg", QT_TR_NOOP("To RTF"), &DocPageRibbonTabBar::slotToRTFGA, true},
        {":/img/ribbonbar/convert/epub.svg", QT_TR_NOOP("To EPUB"), &DocPageRibbonTabBar::slotToEpub, false},
        {":/img/ribbonbar/convert/txt.svg", QT_TR_NOOP("To Text"), &DocPageRibbonTabBar::slotToTXTGA, true},
    };
    for (const Command& command : more) {
        QAction* entry =
            m_convertMoreMenu->addAction(GuiUtil::icon(QString::fromLatin1(command.icon)), tr(command.text));
        connectConversion(entry, command.slot, command.sourceEvent);
    }
    QAction* moreButton = makeAction(QStringLiteral(":/img/ribbonbar/convert/more.svg"), tr("&More"));
    addBigButton(others, moreButton, false, m_convertMoreMenu, QToolButton::InstantPopup);

    Qtitan::RibbonGroup* batch = addGroup(page);
    QAction* batchConvert = makeAction(QStringLiteral(":/img/ribbonbar/convert/batchConvert.svg"), tr("&Batch Convert"));
    connect(batchConvert, &QAction::triggered, this, &DocPageRibbonTabBar::slotBatchConvert);
    addBigButton(batch, batchConvert, false);
    batch->setLastGroup(true);
}
