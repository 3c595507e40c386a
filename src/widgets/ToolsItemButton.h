#pragma once

#include <QStringList>
#include <QToolButton>

// A card of the start page's tools page: icon, title (the button's text) and description lines,
// all painted here.
class ToolsItemButton final : public QToolButton {
    Q_OBJECT
public:
    explicit ToolsItemButton(QWidget* parent = nullptr);

    QStringList description() const { return m_description; }
    void setDescription(const QStringList& lines);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_description;
};
