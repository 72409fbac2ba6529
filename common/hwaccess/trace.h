// The trace formatter: a small printf of its own with one shared 128-byte
// buffer. Every trace is one TraceFormat whose text goes at once to
// OutputDebugStringA; Trace() is that pair.
#pragma once

#include <stdarg.h>
#include <stdint.h>

namespace vexa {

constexpr uint32_t kTraceBufferSize = 128;

// Formats into the shared buffer and returns it (valid until the next call),
// or the constant text "Null" for a null format. Every argument is one 32-bit
// word, except the text pointer of %s.
const char* TraceFormat(const char* format, ...);
const char* TraceFormatV(const char* format, va_list args);

// TraceFormat followed by OutputDebugStringA of its result.
void Trace(const char* format, ...);

}  // namespace vexa
