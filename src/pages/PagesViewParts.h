#pragma once

// Installs the page items' parts that the page tools make (the crop frame). Idempotent.
void installPagesViewParts();
