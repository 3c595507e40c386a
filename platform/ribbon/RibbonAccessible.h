#pragma once

class QString;

namespace Qtitan {

// Gives the kit's self-painted widgets their accessible objects: the bar (a tool bar named
// "Ribbon" whose children are its rows, not the menu-bar items it never has), its pages and
// groups, and every button with its role, name, state and actions. Installed once, after the
// application object exists (a factory installed earlier loses to Qt's own); the bar's
// constructor calls it.
void installRibbonAccessibility();

class RibbonButton;

// What a command button is called for the user: its own accessible name, else its tip when it
// shows only an icon, else its text.
QString commandName(const RibbonButton* button);

// The text as the user reads it: a single "&" marks a mnemonic and goes, "&&" is one "&".
QString withoutMnemonic(const QString& text);

// Set on a widget whose paint shows its own keyboard focus, so that no frame is drawn around it.
inline constexpr char kDrawsOwnFocusProperty[] = "orvDrawsOwnFocus";

} // namespace Qtitan
