#pragma once

#include "widgets/PasswordPromptWidget.h"

// Asks for the open password of a document.
class PasswordDialogWidget final : public PasswordPromptWidget {
    Q_OBJECT
public:
    // An empty verb reads "open".
    PasswordDialogWidget(const QString& fileName, const QString& verb = {}, QWidget* parent = nullptr);
};
