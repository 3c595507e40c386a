#pragma once

#include "widgets/AbsDialogWidget.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The message box content: icon, text and an optional tip line. Any button closes it.
class TextDialogWidget final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit TextDialogWidget(QWidget* parent = nullptr);

    void setText(const QString& text);
    void setTip(const QString& tip);
    void setIconType(int type);

    QLabel* iconLabel() { return m_iconLabel; }
    QLabel* tipLabel() { return m_tipLabel; }
    QLabel* textLabel() { return m_textLabel; }

private:
    void updateHeight();

    QLabel* m_iconLabel = nullptr;
    QLabel* m_tipLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_rowLayout = nullptr;
    QVBoxLayout* m_textColumn = nullptr;
};
