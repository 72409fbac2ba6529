/*
 * A small printf-style formatter writes into one static buffer, and Trace passes the result to the
 * debug output. The returned text is valid only until the next formatting call, and calls must not
 * run at the same time because they share the buffer, pad and width.
 */
#include "trace.h"

#include "system_api.h"

namespace vexa {
namespace {

struct TraceBuffer {
  char text[kTraceBufferSize];
  uint32_t length;
  char pad;
  uint32_t width;
};

TraceBuffer g_trace;

// Appends one character; output past 127 characters is dropped so the NUL
// always fits.
void Put(char c) {
  if (g_trace.length < kTraceBufferSize - 1) g_trace.text[g_trace.length++] = c;
}

void PutDigits(uint32_t magnitude, uint32_t base, bool negative) {
  // Ten digits hold the largest 32-bit value in decimal, 4294967295; a base below 10 could need
  // more.
  char digits[10];
  uint32_t count = 0;
  do {
    const uint32_t d = magnitude % base;
    digits[count++] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
    magnitude /= base;
  } while (magnitude != 0);
  const uint32_t used = count + (negative ? 1u : 0u);
  // Padding past the end of the buffer would be dropped anyway: a width of
  // millions costs no more than one that fills the buffer.
  uint32_t fill = g_trace.width > used ? g_trace.width - used : 0;
  if (fill > kTraceBufferSize) fill = kTraceBufferSize;
  if (g_trace.pad == '0') {
    // The sign goes before zeros but after spaces: -42 gives "-0042" for %05d and "  -42" for %5d.
    if (negative) Put('-');
    for (uint32_t i = 0; i < fill; ++i) Put('0');
  } else {
    for (uint32_t i = 0; i < fill; ++i) Put(' ');
    if (negative) Put('-');
  }
  while (count > 0) Put(digits[--count]);
}

}  // namespace

const char* TraceFormatV(const char* format, va_list args) {
  if (format == nullptr) return "Null";
  g_trace.length = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '\n') {
      Put('\r');
      Put('\n');
      continue;
    }
    // Dropped because '\n' already writes its own '\r'; a "\r\n" in the format thus yields a
    // single pair.
    if (c == '\r') continue;
    if (c != '%') {
      Put(c);
      continue;
    }
    g_trace.pad = ' ';
    g_trace.width = 0;
    ++p;
    while (*p == '0') {
      g_trace.pad = '0';
      ++p;
    }
    while (*p >= '0' && *p <= '9') {
      g_trace.width = g_trace.width * 10 + static_cast<uint32_t>(*p - '0');
      ++p;
    }
    switch (*p) {
      case 'd': {
        const int32_t v = static_cast<int32_t>(va_arg(args, uint32_t));
        // Negating in unsigned arithmetic also handles the smallest value, -2147483648, whose
        // magnitude does not fit in int32_t.
        const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        PutDigits(magnitude, 10, v < 0);
        break;
      }
      case 'u':
        PutDigits(va_arg(args, uint32_t), 10, false);
        break;
      case 'x':
      case 'X':
        PutDigits(va_arg(args, uint32_t), 16, false);
        break;
      case 'c':
        Put(static_cast<char>(va_arg(args, uint32_t) & 0xFF));
        break;
      case 's':
        // A null string prints nothing, and the width is not applied to strings or characters.
        for (const char* s = va_arg(args, const char*); s != nullptr && *s != '\0'; ++s) Put(*s);
        break;
      case '%':
        Put('%');
        break;
      case '\0':
        // Stepping back lets the loop's own increment land on the terminator instead of running
        // past it.
        --p;  // the format ends inside the conversion
        break;
      default:
        break;  // unknown conversion: writes nothing, takes no argument
    }
  }
  g_trace.text[g_trace.length] = '\0';
  return g_trace.text;
}

const char* TraceFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = TraceFormatV(format, args);
  va_end(args);
  return text;
}

void Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = TraceFormatV(format, args);
  va_end(args);
  // The text lives in the static buffer, not in `args`, so it outlasts va_end.
  OutputDebugStringA(text);
}

}  // namespace vexa
