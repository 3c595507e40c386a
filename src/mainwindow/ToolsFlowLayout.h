#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

// Places its items left to right in rows that wrap at the available width; a row holds as many
// items as fit, an item wider than the room takes a row of its own and keeps its size.
class ToolsFlowLayout final : public QLayout {
    Q_OBJECT
public:
    // A negative spacing leaves it to the parent's style.
    explicit ToolsFlowLayout(QWidget* parent = nullptr, int margin = 0, int hSpacing = -1, int vSpacing = -1);
    ~ToolsFlowLayout() override;
    Q_DISABLE_COPY_MOVE(ToolsFlowLayout)

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

    int horizontalSpacing() const;
    int verticalSpacing() const;

private:
    int place(const QRect& rect, bool testOnly) const;
    int parentSpacing(QStyle::PixelMetric metric) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
};
