#pragma once

#include "app/MainWindowHost.h"

// The framework's way to this library's windows and the default-application question.
class MainWindowHostImpl final : public MainWindowHost {
public:
    MainWindow* createWindow() override;
    void openFile(MainWindow* window, const QString& path) override;
    void closeProcessing(MainWindow* window) override;
    void askDefaultApp(std::function<void(int answer, bool dontShowAgain)> answered) override;
    bool isAskingOrOpening() const override;
};
