#pragma once

#include <QComboBox>

// A combo box whose drop-down list is as wide as its longest entry needs (40..200 px, never
// narrower than the box).
class AdjustCombo final : public QComboBox {
    Q_OBJECT
public:
    explicit AdjustCombo(QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;
    int popupWidth() const;

signals:
    void showItemView();
    void hideItemView();

protected:
    void showEvent(QShowEvent* event) override;
};
