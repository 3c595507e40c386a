#pragma once

struct ViewState;

// What a view snapshot needs of its page view: putting a recorded state back.
class ViewStateTarget {
public:
    virtual void restoreViewState(const ViewState& state) = 0;

protected:
    ViewStateTarget() = default;
    ~ViewStateTarget() = default;
    ViewStateTarget(const ViewStateTarget&) = delete;
    ViewStateTarget& operator=(const ViewStateTarget&) = delete;
};
