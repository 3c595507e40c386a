#pragma once

#include <QString>

// Where the user guide the first start lists among the recent files lies: beside the program in
// a build tree, in the data folder once installed. The file need not exist.
QString userGuidePath();
