/*
 * Checks the trace formatter's conversions, padding, line ends and length limit, then that Trace
 * sends the same kind of text to the debug output. The formatter returns a pointer to a buffer it
 * uses again, so a result has to be checked before the next formatting call.
 */
#include "hwaccess/trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board_fixture.h"

namespace vexatest::hwaccess_trace {
namespace {

using vexa::TraceFormat;

// Both arguments are passed for every format, whether or not it uses them.
struct FormatCase {
  const char* format;
  uint32_t a;
  uint32_t b;
  const char* expected;
};

// Hex digits are upper case for %x as well. The width counts the sign, so -42 in %05d becomes
// -0042, and a wider value is not cut. A line feed becomes CR LF and a carriage return in the
// format is dropped, which keeps an existing CR LF from doubling.
constexpr FormatCase kFormats[] = {
    {"to initialize item %08X\n", 0x600A0, 0, "to initialize item 000600A0\r\n"},
    {"%d", static_cast<uint32_t>(-5), 0, "-5"},
    {"%x", 0xAB, 0, "AB"},
    {"%X|%x", 0xDEADBEEF, 0xc0ffee, "DEADBEEF|C0FFEE"},
    {"%u", 0xFFFFFFFF, 0, "4294967295"},
    {"%d", 0x80000000, 0, "-2147483648"},
    {"[%5d]", 42, 0, "[   42]"},
    {"[%05d]", static_cast<uint32_t>(-42), 0, "[-0042]"},
    {"[%5d]", static_cast<uint32_t>(-42), 0, "[  -42]"},
    {"[%2X]", 0x12345, 0, "[12345]"},
    // An unknown conversion writes nothing and takes no argument.
    {"%q%d,%d", 7, 8, "7,8"},
    {"%c%c", 'o', 0x14B, "oK"},
    {"100%%", 0, 0, "100%"},
    {"a\r\nb\rc", 0, 0, "a\r\nbc"},
    {"ends in %", 1, 0, "ends in "},
    {"ends in %08", 1, 0, "ends in "},
    {"", 0, 0, ""},
};

TEST(TraceFormat, ConversionsPaddingAndLineEnds) {
  for (const auto& c : kFormats) {
    EXPECT_STREQ(TraceFormat(c.format, c.a, c.b), c.expected) << "format \"" << c.format << '"';
  }
}

TEST(TraceFormat, TextConversionCopiesAsIsAndNullFormatLeavesBufferAlone) {
  EXPECT_STREQ(TraceFormat("<%s>", "line\nfeed"), "<line\nfeed>");
  const char* before = TraceFormat("kept %d", 1);
  EXPECT_STREQ(TraceFormat(nullptr), "Null");
  // The null format returned its own text, so the earlier pointer still reads the earlier result.
  EXPECT_STREQ(before, "kept 1");
}

TEST(TraceFormat, OutputIsCutAt127Characters) {
  const std::string longText(300, 'x');
  const char* out = TraceFormat("%s%s", longText.c_str(), "tail");
  // The 300 characters use up the whole limit, so nothing of "tail" appears.
  EXPECT_EQ(std::strlen(out), 127u);
  // Line ends are two characters: the bound holds when the CR fits and the LF does not.
  const std::string almost(126, 'y');
  out = TraceFormat("%s\n", almost.c_str());
  EXPECT_EQ(std::strlen(out), 127u);
  // 126 characters and the CR make 127; the LF is lost.
  EXPECT_EQ(out[126], '\r');
}

using TraceOutput = BoardFixture;

TEST_F(TraceOutput, TraceSendsTheFormattedTextToTheDebugOutput) {
  board().ClearDebug();
  vexa::Trace("Reg50 = 0x%x.\n", 0x702u);
  ASSERT_EQ(traces().size(), 1u);
  EXPECT_EQ(traces()[0], "Reg50 = 0x702.\r\n");
}

}  // namespace
}  // namespace vexatest::hwaccess_trace
