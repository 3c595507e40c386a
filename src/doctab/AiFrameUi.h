/*
 * Defines the struct that AiFrame holds through a unique_ptr, so that only sources needing the
 * widgets include it. The pointers do not own: the widgets belong to their Qt parents. They are
 * null until setupUi has run.
 */
#pragma once

#include "doctab/AiFrame.h"

class FileLabel;
class QFrame;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTextEdit;

// The widget tree of the AI panel; the style sheet addresses its object names.
struct AiFrame::Ui {
    QFrame* netErrorFrame = nullptr;
    QLabel* netError = nullptr;
    QLabel* netErrorText = nullptr;
    QFrame* aiframe = nullptr;
    QLabel* aiIcon20 = nullptr;
    QLabel* label = nullptr;
    QPushButton* aiOption = nullptr;
    QPushButton* aiClose = nullptr;
    QStackedWidget* aiStackedWidget = nullptr;
    QLabel* logInAiIcon80 = nullptr;
    QLabel* welcomeLabel = nullptr;
    QPushButton* aiLogin = nullptr;
    QLabel* label9 = nullptr;
    QLabel* beginAiIcon80 = nullptr;
    QLabel* helloLabel = nullptr;
    QLabel* label3 = nullptr;
    FileLabel* fileLabel = nullptr;
    QPushButton* startButton = nullptr;
    QListView* aiListView = nullptr;
    QTextEdit* aiTextEdit = nullptr;
    // Unlike the other pointers here, this one is still null after setupUi returns.
    QPushButton* sendButton = nullptr;

    void setupUi(QFrame* frame);
    void retranslateUi(QFrame* frame);

private:
    QHBoxLayout* setupTitle(QFrame* frame);
    QWidget* setupSignInPage();
    QWidget* setupStartPage();
    QWidget* setupConversationPage();
};
