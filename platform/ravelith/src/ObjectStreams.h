#pragma once

#include <mupdf/fitz.h>

namespace ravelith {

// An output that writes to `fd` (which must outlive it) at the descriptor's position.
fz_output* newFdOutput(fz_context* ctx, int* fd);

// Rewrites the unencrypted PDF file in `input`, as MuPDF wrote it, into `outputFd` with its small
// objects packed into compressed object streams and a cross-reference stream. Object numbers and
// stream data stay as they are; object streams take numbers after the last object. False (with
// a log line) when the input is encrypted or damaged; the output is then partial.
bool packObjectStreams(fz_context* ctx, fz_buffer* input, int outputFd);

} // namespace ravelith
