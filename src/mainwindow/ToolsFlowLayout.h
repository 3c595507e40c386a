#pragma once

#include "widgets/FlowLayout.h"

// The tools view's card rows: the shared flow layout, installed on its frame at once.
class ToolsFlowLayout final : public FlowLayout {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolsFlowLayout)

public:
    explicit ToolsFlowLayout(QWidget* parent = nullptr, int margin = 0, int hSpacing = -1, int vSpacing = -1)
        : FlowLayout(parent, margin, hSpacing, vSpacing)
    {
    }
    ~ToolsFlowLayout() override = default;
};
