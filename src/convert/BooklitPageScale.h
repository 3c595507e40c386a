#pragma once

#include "convert/BasePageScale.h"

// Registered for its print type; places nothing yet.
class BooklitPageScale final : public BasePageScale {
public:
    int layout() override { return 0; }
};
