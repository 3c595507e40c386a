#pragma once

#include <QMetaType>

namespace ovd {

// Position of a page in the document ribbon, in the order the pages are added.
enum TABLEPAGE { HomePage = 0, EditPage = 1, CommentPage = 2, ConvertPage = 3, ViewPage = 4, PagePage = 5, ProtectPage = 6 };

} // namespace ovd

Q_DECLARE_METATYPE(ovd::TABLEPAGE)
