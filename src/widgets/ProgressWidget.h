#pragma once

#include <QWidget>

// A progress ring: a filled arc with the percentage, or a turning arc when indeterminate.
class ProgressWidget final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit ProgressWidget(QWidget* parent = nullptr);

    int value() const;
    // Stores and repaints; does not emit valueChanged.
    void setValue(int value);
    bool showText() const;
    void setShowText(bool show);
    bool isDeterminate() const;
    void setDeterminate(bool determinate);

signals:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_value = 0;
    bool m_showText = true;
    bool m_determinate = true;
};
