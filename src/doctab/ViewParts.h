#pragma once

// Installs the page view's parts of every feature; a document tab does it before it makes its
// view. Idempotent.
void installViewParts();
