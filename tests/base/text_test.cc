/*
 * Pins down the exact output of the text helpers: quoting, shortening, durations, printf-like
 * formatting and typed literals. Each test compares whole strings, so a change of a single blank
 * or escape shows up. The helpers are called directly and share no state here.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(QuoteTest, EscapesLikeTheUsualQuotedNotation) {
  // The input with a NUL is given its length, 5; built from the bare literal it would end at the
  // NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a \"b\" \\ c", R"("a \"b\" \\ c")"},
      {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // printable UTF-8 kept
      {"bad\xFFutf8", R"("bad\xffutf8")"},  // invalid byte, no crash
      {"\xC2\x85", R"("\u0085")"},          // C1 control
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Quote(in), want) << in;
}

TEST(ShortenTextTest, CutsLongTextsBetweenCharacters) {
  EXPECT_EQ(ShortenText("short", 5), "short");
  // The limit counts the bytes kept, not the note added after them: 4 of 6 stay and 2 are
  // reported.
  EXPECT_EQ(ShortenText("abcdef", 4), "abcd [... 2 more bytes]");
  // "é" is two bytes: a cut inside it moves before it.
  EXPECT_EQ(ShortenText("ab\xC3\xA9z", 3), "ab [... 3 more bytes]");
  // Bytes that are no character are cut where they stand.
  EXPECT_EQ(ShortenText("a\x80\x80\x80\x80\x80", 4), "a\x80\x80\x80 [... 2 more bytes]");
}

TEST(FormatDurationTest, ShortForm) {
  using namespace std::chrono;
  EXPECT_EQ(FormatDuration(minutes(10)), "10m0s");
  EXPECT_EQ(FormatDuration(seconds(30)), "30s");
  EXPECT_EQ(FormatDuration(milliseconds(1500)), "1.5s");
  EXPECT_EQ(FormatDuration(hours(1) + seconds(2)), "1h0m2s");
  EXPECT_EQ(FormatDuration(milliseconds(500)), "500ms");
  EXPECT_EQ(FormatDuration(nanoseconds(0)), "0s");
}

TEST(FormatTest, VerbsAndLiterals) {
  EXPECT_EQ(Format("calling %s:\n\t %q", {"/x", "a\"b"}), "calling /x:\n\t \"a\\\"b\"");
  EXPECT_EQ(Format("Error %d: %q", {int64_t{404}, "gone"}), "Error 404: \"gone\"");
  // `%%` yields one percent sign, and a verb with no argument left prints a marker instead of
  // failing.
  EXPECT_EQ(Format("100%% %s", {}), "100% %!s(MISSING)");
  EXPECT_EQ(FormatList({"a", "b"}), "[a b]");
  EXPECT_EQ(TypedLiteral("zelt.Rec").Field("Id", 1).Field("Name", "x").Field("On", true).str(),
            "zelt.Rec{Id:1, Name:\"x\", On:true}");
  EXPECT_EQ(StringMapLiteral({{"a", "b"}}), "map[string]string{\"a\":\"b\"}");
}

}  // namespace
}  // namespace base
