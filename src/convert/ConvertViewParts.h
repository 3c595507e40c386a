#pragma once

// Installs the page view's parts that conversion makes (the convert button). Idempotent.
void installConvertViewParts();
