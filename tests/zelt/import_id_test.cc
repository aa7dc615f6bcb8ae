/*
 * Checks that ParseImportId splits an import id at its slashes into the parts its form names, or
 * refuses it with a message that shows the id, the form and the reason.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelt/import_id.h"

namespace zelt {
namespace {

TEST(ParseImportIdTest, ExactFormOrAnErrorThatShowsIt) {
  struct Case {
    std::string id;
    std::vector<std::string> parts;  // empty: refused with `message`
    std::string message;
  };
  // A numeric part must be written just as the API gives it: no leading zero, no sign, not zero,
  // and within range. The last row has twenty nines, more than a 64-bit integer holds.
  const std::vector<Case> cases = {
      {"lb-1/42/7", {"lb-1", "42", "7"}, ""},
      {"lb-1/42", {},
       "Import Id \"lb-1/42\" is not SERVICE/FARM/SERVER formatted: it has 2 parts separated by "
       "\"/\", not 3"},
      {"lb-1/42/7/8", {},
       "Import Id \"lb-1/42/7/8\" is not SERVICE/FARM/SERVER formatted: it has 4 parts separated "
       "by \"/\", not 3"},
      {"/42/7", {}, "Import Id \"/42/7\" is not SERVICE/FARM/SERVER formatted: SERVICE is empty"},
      {"lb-1//7", {}, "Import Id \"lb-1//7\" is not SERVICE/FARM/SERVER formatted: FARM is empty"},
      {"lb-1/x/7", {},
       "Import Id \"lb-1/x/7\" is not SERVICE/FARM/SERVER formatted: FARM must be the decimal id "
       "the API gave, not \"x\""},
      // The read would answer "42" and the id would not match what was asked.
      {"lb-1/042/7", {},
       "Import Id \"lb-1/042/7\" is not SERVICE/FARM/SERVER formatted: FARM must be the decimal "
       "id the API gave, not \"042\""},
      {"lb-1/-4/7", {},
       "Import Id \"lb-1/-4/7\" is not SERVICE/FARM/SERVER formatted: FARM must be the decimal id "
       "the API gave, not \"-4\""},
      {"lb-1/0/7", {},
       "Import Id \"lb-1/0/7\" is not SERVICE/FARM/SERVER formatted: FARM must be the decimal id "
       "the API gave, not \"0\""},
      {"lb-1/42/99999999999999999999", {},
       "Import Id \"lb-1/42/99999999999999999999\" is not SERVICE/FARM/SERVER formatted: SERVER "
       "must be the decimal id the API gave, not \"99999999999999999999\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The list names the numeric parts by position from zero: 1 is FARM and 2 is SERVER. SERVICE,
    // at 0, is not checked this way, so "lb-1" passes.
    base::Result<std::vector<std::string>> parsed =
        ParseImportId(c.id, "SERVICE/FARM/SERVER", {1, 2});
    if (c.parts.empty()) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.status().message(), c.message);
    } else {
      // ASSERT, because the parts may only be read from a successful result.
      ASSERT_TRUE(parsed.ok()) << parsed.status().message();
      EXPECT_EQ(*parsed, c.parts);
    }
  }
  // Pieces not named numeric are taken as they are.
  base::Result<std::vector<std::string>> text = ParseImportId("p-1/net 2", "PROJECT/NETWORK");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, (std::vector<std::string>{"p-1", "net 2"}));
}

}  // namespace
}  // namespace zelt
