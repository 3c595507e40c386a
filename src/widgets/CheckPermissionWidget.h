#pragma once

#include "widgets/PasswordPromptWidget.h"

// Asks for the permissions password before an operation the document forbids.
class CheckPermissionWidget final : public PasswordPromptWidget {
    Q_OBJECT
public:
    CheckPermissionWidget(const QString& fileName, const QString& message, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};
