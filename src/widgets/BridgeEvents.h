#pragma once

// Mends what Qt 6.4 tells the accessibility bus. Installed once, it hands the bus
// - the text events of a field that hides its text as the field shows it ('*' per character):
//   Qt's line edit sends what is typed, password fields included, so every client of the bus
//   could read a password as it is typed;
// - no focus event of an item view that does not have the keyboard: Qt's tree view says its
//   current row has the focus whenever the row changes (a search panel's list filling while the
//   keys stay in its field), and a screen reader then follows the list and reads its rows;
// - a widget's enabling or disabling once for the widget, not once more for each widget inside it
//   that a user cannot reach (told at the end of the event loop's turn);
// - no name or description change of a widget whose window has never been made, and no name,
//   state or value change of a widget made in the same turn of the event loop (a reader reads it
//   whole when it meets it);
// and every other event unchanged; an unnamed stack of pages (QStackedWidget) is a filler, not
// a layered pane a screen reader names at every move of the focus. GUI thread.
namespace BridgeEvents {

void install();

} // namespace BridgeEvents
