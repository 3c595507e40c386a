#pragma once

// Installs the page view's parts that the comment feature makes (the selection bar). Idempotent.
void installAnnotViewParts();
