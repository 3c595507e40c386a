#pragma once

// Qt's line edit tells the accessibility bus what is typed into it, password fields included:
// every client of the bus could read a password as it is typed. Installed once, this hands the
// bus the text of a field that hides its text as the field shows it ('*' per character), and
// every other event unchanged. GUI thread.
namespace SecretTextEvents {

void install();

} // namespace SecretTextEvents
