// Minimal form until page management is built: a tile of the page-management grid.
#pragma once

#include "navigation/PageOprItem.h"

class PageManageItem final : public PageOprItem {
    Q_OBJECT
public:
    using PageOprItem::PageOprItem;
};
