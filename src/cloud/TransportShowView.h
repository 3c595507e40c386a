#pragma once

#include "engine/CloudFilePropInfo.h"

#include <QListView>

class QLabel;
class TransportShowDelegate;
class TransportShowModel;

// The list of the Transfer Records window: no scroll bars, hover tracking, fading edges, rows
// of 56 px over the full width.
class TransportShowView final : public QListView {
    Q_OBJECT
public:
    explicit TransportShowView(QWidget* parent = nullptr);

    TransportShowModel* listModel() const { return m_model; }
    TransportShowDelegate* listDelegate() const { return m_delegate; }
    const QList<CloudFilePropInfo>& rows() const;
    void setItem(int row, const CloudFilePropInfo& item);

signals:
    void optionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TransportShowModel* m_model = nullptr;
    TransportShowDelegate* m_delegate = nullptr;
    QLabel* m_topGradient = nullptr;
    QLabel* m_bottomGradient = nullptr;
};
