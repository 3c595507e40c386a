#include "annot/ReadModeManager.h"

ReadModeManager::ReadModeManager(DocBusinessController* controller, QObject* parent)
    : PDFModeBase(controller, parent)
{
}

ReadModeManager::~ReadModeManager() = default;

void ReadModeManager::setOperateType(int operateType)
{
    PDFModeBase::setOperateType(operateType);
}

void ReadModeManager::enterMode()
{
    m_active = true;
}

void ReadModeManager::leaveMode()
{
    m_active = false;
    hideAnnotHoverTip();
}

void ReadModeManager::notify(ovd::MessageType, QSharedPointer<ovd::NotifyMsg>&) {}

QString ReadModeManager::selectedText() const
{
    QStringList parts;
    for (int page : m_selectedPageIndexes)
        parts << m_selectedText.value(page);
    return parts.join(QStringLiteral("\n"));
}

void ReadModeManager::clearSelection()
{
    m_selectedCharRects.clear();
    m_selectedPageIndexes.clear();
    m_selectedText.clear();
}

void ReadModeManager::hideAnnotHoverTip()
{
    if (m_hoverTip)
        m_hoverTip->hide();
    m_hoverTip = nullptr;
}

void ReadModeManager::onSynchronizeData(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash)
{
    m_pageHash = pageHash;
    m_itemViewHash = itemViewHash;
}

void ReadModeManager::onSelectFinished(DocSelectRspParam param)
{
    m_selectedCharRects.clear();
    for (auto it = param.rects.cbegin(); it != param.rects.cend(); ++it)
        m_selectedCharRects.insert(it.key(), it.value());
    m_selectedPageIndexes = param.pages;
    m_selectedText = param.text;
}

void ReadModeManager::onShowCharsHover(DocSelectRspParam) {}
