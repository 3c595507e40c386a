#pragma once

#include <QStringList>
#include <QToolButton>

// A tool button of the start page's tools view; the view fills and paints it.
class ToolsItemButton final : public QToolButton {
    Q_OBJECT
public:
    explicit ToolsItemButton(QWidget* parent = nullptr);

    QStringList texts() const;
    void setTexts(const QStringList& texts);

private:
    QStringList m_texts;
};
