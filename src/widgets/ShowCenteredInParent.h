#pragma once

class QWidget;

// Centres the widget in its parent widget (or on the primary screen's available area) and
// shows it.
void showCenteredInParent(QWidget* widget);
