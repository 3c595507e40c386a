#pragma once

#include "engine/DocTaskParams.h"

#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;
class PageManageView;
class QPushButton;
class QSlider;
class QVBoxLayout;

// The page-management page of a document tab: the grid above a bottom bar with a zoom slider
// (tenths of the grid's scale, 8 to 80) between a reduce and an enlarge button.
class PageManageWidget final : public QWidget {
    Q_OBJECT

public:
    PageManageWidget(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);
    ~PageManageWidget() override;

    PageManageView* pageManageView() const { return m_view; }
    QSlider* slider() const { return m_slider; }
    QPushButton* enlargeButton() const { return m_enlargeBtn; }
    QPushButton* reduceButton() const { return m_reduceBtn; }

public slots:
    void onOpenFileFinish(DocOpenRspParam param);

private:
    void onScaleChanged(double scale);
    // The grid moves one zoom step when the slider reaches it in the direction of the move;
    // the slider stays where the user left it.
    void onSliderValueChanged(int value);

    QSharedPointer<DocBusinessController> m_controller;
    PageManageView* m_view = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_bottomBar = nullptr;
    QPushButton* m_enlargeBtn = nullptr;
    QPushButton* m_reduceBtn = nullptr;
    QSlider* m_slider = nullptr;
    bool m_fromSlider = false;
};
