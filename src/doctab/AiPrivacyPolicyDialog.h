#pragma once

#include "widgets/AbsDialogWidget.h"

#include <memory>

class QCheckBox;
class QLabel;

// The consent shown before the AI assistant is first used: what happens to the uploaded document,
// links to the licence and privacy pages, and a box that must be ticked before button 0 ("Agree")
// is enabled. It stores nothing: the caller reads the frame's result.
class AiPrivacyPolicyDialog final : public AbsDialogWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AiPrivacyPolicyDialog)

public:
    explicit AiPrivacyPolicyDialog(QWidget* parent = nullptr);
    ~AiPrivacyPolicyDialog() override;

    bool eventFilter(QObject* object, QEvent* event) override;

public slots:
    void OnButtonClicked(int btnid);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Ui;
    std::unique_ptr<Ui> m_ui;
};
