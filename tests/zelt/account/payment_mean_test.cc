// The payment-mean data sources against zelt-sim: which bank account or
// credit card the filters and tie-breaks choose, the calls made to find it,
// and the failures.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/logging_transport.h"
#include "framework/testing/fixture.h"
#include "sim_test_support.h"
#include "zelt/config.h"

namespace zelt {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Json;

// Reads the two payment-mean data sources through the framework fixture and compares the chosen
// id, or the error text, with what the simulator's data should lead to. Rows of Choice go to
// Check, which reads each row's config with one fixture and compares the calls that row added, in
// order. The simulator is shared state: a test sets its data with Reset or ResetWith, then adds a
// fault if it wants one, and only then reads. The last test makes no call and passes hand-built
// answers straight to the log dump.
struct Choice {
  std::string name;
  Json config;
  std::string chosen;  // the id, or the error when it starts with "!"
  std::vector<std::string> calls;
};

class PaymentMeanTest : public testing::SimTest {
 protected:
  static void ResetWith(Json bank_accounts, Json credit_cards) {
    Reset({{"paymentMeans",
            {{"bankAccounts", std::move(bank_accounts)}, {"creditCards", std::move(credit_cards)}}}});
  }

  // Runs each case against the fixtures ResetWith set up.
  static void Check(framework::DataSourceType type, const char* name, const char* prefix,
                    const std::vector<Choice>& cases) {
    framework::Fixture f(std::move(type), Meta(), name);
    for (const Choice& c : cases) {
      SCOPED_TRACE(c.name);
      // The call log keeps growing from row to row, so its length is noted before the read and
      // that many entries are cut off afterwards. After a first row with five calls, `before` is 5
      // and the second row is judged on entries 5 onwards.
      auto before = Calls(prefix).size();
      auto read = f.Read(c.config);
      std::vector<std::string> calls = Calls(prefix);
      calls.erase(calls.begin(), calls.begin() + before);
      // Calls are compared before the result, because the ASSERT further down leaves Check and
      // skips the remaining rows.
      EXPECT_THAT(calls, ElementsAreArray(c.calls));
      if (c.chosen.rfind('!', 0) == 0) {
        EXPECT_EQ(read.error(), c.chosen.substr(1));
      } else {
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(read.state["id"], c.chosen);
      }
    }
  }
};

// The leading "!" is Check's mark for an error, so a test that compares the text itself has to
// strip it first.
constexpr char kNoResults[] =
    "!Your query returned no results. Please change your search criteria and try again.";
constexpr char kSeveral[] =
    "!Your query returned more than one result. Please try a more specific search criteria";

// `created` is what use_oldest compares. It is passed on as plain text, so tests that don't depend
// on age can give "x".
Json Account(int id, const char* description, bool is_default, const char* state,
             const char* created) {
  return {{"id", id}, {"description", description}, {"defaultPaymentMean", is_default},
          {"state", state}, {"creationDate", created}, {"iban", "FR76..."}};
}

// Cards differ from accounts in the date: `expires` is what use_last_to_expire compares, and there
// the latest wins, not the earliest.
Json Card(int id, const char* description, bool is_default, const char* state,
          const char* expires) {
  return {{"id", id},       {"description", description}, {"defaultPaymentMean", is_default},
          {"state", state}, {"expirationDate", expires},   {"number", "XXXX 4242"}};
}

TEST_F(PaymentMeanTest, BankAccountFiltersAndTieBreaks) {
  // 14 and 13 are the same instant; byte by byte "+" comes before "Z".
  ResetWith(Json::array({Account(11, "Main account", true, "valid", "2021-03-01T09:00:00+00:00"),
                         Account(12, "Savings", false, "pendingValidation", "2019-07-15T09:00:00Z"),
                         Account(13, "Main backup", false, "valid", "2020-01-01T00:00:00Z"),
                         Account(14, "Old main", false, "valid", "2020-01-01T00:00:00+00:00")}),
            Json::array());
  // The list gives ids only, so description and default can be judged only after each account has
  // been read; those filters therefore save no calls.
  const std::vector<std::string> all = {
      "GET /me/paymentMean/bankAccount", "GET /me/paymentMean/bankAccount/11",
      "GET /me/paymentMean/bankAccount/12", "GET /me/paymentMean/bankAccount/13",
      "GET /me/paymentMean/bankAccount/14"};
  // The state is sent with the list request. Account 12 is pending, so the API leaves it out and
  // it is not read; the oldest is then 14 and no longer 12.
  const std::vector<std::string> valid = {
      "GET /me/paymentMean/bankAccount?state=valid", "GET /me/paymentMean/bankAccount/11",
      "GET /me/paymentMean/bankAccount/13", "GET /me/paymentMean/bankAccount/14"};
  // An invalid regexp has an empty call list: the pattern has to be checked before the list is
  // asked for. When use_default and the regexp pick different accounts, as 11 and "Sav" do, the
  // result is none, not a fallback to one of them.
  Check(DataSource("zelt_me_paymentmean_bankaccount"), "zelt_me_paymentmean_bankaccount",
        "/me/paymentMean/bankAccount",
        {
            {"no criteria", Json::object(), kSeveral, all},
            {"only one matches", {{"description_regexp", "Sav"}, {"use_oldest", true}}, "12", all},
            {"search, not whole match", {{"description_regexp", "account"}}, "11", all},
            {"anchored", {{"description_regexp", "^Main"}}, kSeveral, all},
            {"anchored, oldest", {{"description_regexp", "^Main"}, {"use_oldest", true}}, "13", all},
            {"oldest of all", {{"use_oldest", true}}, "12", all},
            {"byte-wise dates", {{"description_regexp", "(?i)main b|old"}, {"use_oldest", true}},
             "14", all},
            {"default", {{"use_default", true}}, "11", all},
            {"default and oldest", {{"use_default", true}, {"use_oldest", true}}, "11", all},
            {"no default matches", {{"use_default", true}, {"description_regexp", "Sav"}},
             kNoResults, all},
            {"nothing matches", {{"description_regexp", "^$"}}, kNoResults, all},
            {"state filtered by the API", {{"state", "valid"}, {"use_oldest", true}}, "14", valid},
            {"invalid regexp", {{"description_regexp", "(Main"}},
             "!Invalid description_regexp \"(Main\": missing ): (Main", {}},
            // Refused at plan, as the API refuses any other state.
            {"unknown state", {{"state", "valid&use=1"}},
             "!Value valid&use=1 is not among valid values ([blockedForIncidents "
             "pendingValidation valid])",
             {}},
        });

  framework::Fixture f(DataSource("zelt_me_paymentmean_bankaccount"), Meta(), "zelt_me_paymentmean_bankaccount");
  auto read = f.Read({{"description_regexp", "Sav"}});
  ASSERT_TRUE(read.ok()) << read.error();
  // Check looks at the id alone; here the whole state is compared, so an additional attribute such
  // as iban would fail. Flags left out of the config come back as false.
  EXPECT_EQ(read.state, Json({{"id", "12"},
                              {"description", "Savings"},
                              {"state", "pendingValidation"},
                              {"default", false},
                              {"description_regexp", "Sav"},
                              {"use_default", false},
                              {"use_oldest", false}}));
}

// Unlike the bank account's state, `states` is applied after the cards are read: the list request
// carries no query and all three cards are fetched, whichever states are asked for. With both
// states and card$, 21 and 22 are left, and 21 wins with 2027 against 2024; 23 expires later, but
// its description ends in "spare".
TEST_F(PaymentMeanTest, CreditCardFiltersAndTieBreaks) {
  ResetWith(Json::array(),
            Json::array({Card(21, "Company card", false, "valid", "2027-09-30T00:00:00+00:00"),
                         Card(22, "Personal card", true, "expired", "2024-01-31T00:00:00+00:00"),
                         Card(23, "Company spare", false, "valid", "2029-01-31T00:00:00+00:00")}));
  const std::vector<std::string> all = {
      "GET /me/paymentMean/creditCard", "GET /me/paymentMean/creditCard/21",
      "GET /me/paymentMean/creditCard/22", "GET /me/paymentMean/creditCard/23"};
  const Json both_states = Json::array({"valid", "expired"});
  Check(DataSource("zelt_me_paymentmean_creditcard"), "zelt_me_paymentmean_creditcard",
        "/me/paymentMean/creditCard",
        {
            {"no criteria", Json::object(), kSeveral, all},
            {"last to expire", {{"use_last_to_expire", true}}, "23", all},
            {"states", {{"states", Json::array({"expired"})}, {"use_last_to_expire", true}}, "22",
             all},
            {"two states", {{"states", both_states}, {"description_regexp", "card$"}}, kSeveral, all},
            {"two states, last to expire",
             {{"states", both_states}, {"description_regexp", "card$"}, {"use_last_to_expire", true}},
             "21", all},
            {"no card in that state", {{"states", Json::array({"tooManyFailures"})}}, kNoResults,
             all},
            {"default", {{"use_default", true}}, "22", all},
            {"no default matches",
             {{"use_default", true}, {"description_regexp", "^Company"}, {"use_last_to_expire", true}},
             kNoResults, all},
            {"invalid regexp", {{"description_regexp", "[a-"}},
             "!Invalid description_regexp \"[a-\": missing ]: [a-", {}},
        });
}

// A failed call ends the read at once: when card 21 fails, card 22 is not fetched, and the 500 is
// not tried again.
TEST_F(PaymentMeanTest, FailedCallsEndTheRead) {
  auto fault = [](const char* path) {
    return Json{{"kind", "status"}, {"method", "GET"}, {"path", path}, {"status", 500},
                {"message", "boom"}};
  };
  struct Case {
    std::string name;
    bool bank;
    Json fault;
    std::string error;
    std::vector<std::string> calls;
  };
  // The API's message is quoted inside the provider's, so its own quotes come out escaped: Error
  // 500: "boom" turns into "Error 500: \"boom\"".
  const std::vector<Case> cases = {
      {"bank account list", true, fault("/me/paymentMean/bankAccount"),
       "Error getting Bank Account list:\n\t \"Error 500: \\\"boom\\\"\"",
       {"GET /me/paymentMean/bankAccount"}},
      {"one bank account", true, fault("/me/paymentMean/bankAccount/11"),
       "Error getting Bank Account 11:\n\t \"Error 500: \\\"boom\\\"\"",
       {"GET /me/paymentMean/bankAccount", "GET /me/paymentMean/bankAccount/11"}},
      {"credit card list", false, fault("/me/paymentMean/creditCard"),
       "Error getting Credit Cards list:\n\t \"Error 500: \\\"boom\\\"\"",
       {"GET /me/paymentMean/creditCard"}},
      {"one credit card", false, fault("/me/paymentMean/creditCard/21"),
       "Error getting Credit Card 21:\n\t \"Error 500: \\\"boom\\\"\"",
       {"GET /me/paymentMean/creditCard", "GET /me/paymentMean/creditCard/21"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set up anew for each case: the second one needs the list call to succeed after the first has
    // made the same call fail, and the comparison with the whole call log holds only if no calls
    // of an earlier case are left in it.
    ResetWith(Json::array({Account(11, "Main", true, "valid", "x")}),
              Json::array({Card(21, "Company", false, "valid", "x"),
                           Card(22, "Personal", true, "valid", "y")}));
    AddFault(c.fault);
    framework::Fixture f(c.bank ? DataSource("zelt_me_paymentmean_bankaccount")
                                : DataSource("zelt_me_paymentmean_creditcard"),
                         Meta());
    // The data alone would give a result, 11 or 22 being the default, so an error can only come
    // from the fault.
    auto read = f.Read({{"use_default", true}});
    EXPECT_EQ(read.error(), c.error);
    EXPECT_THAT(Calls("/me"), ElementsAreArray(c.calls));
  }

  // No payment mean at all: one call.
  Reset(Json::object());
  framework::Fixture f(DataSource("zelt_me_paymentmean_bankaccount"), Meta());
  EXPECT_EQ(f.Read(Json::object()).error(), std::string(kNoResults).substr(1));
  EXPECT_THAT(Calls("/me"), ElementsAre("GET /me/paymentMean/bankAccount"));
}

// The API lists an id once; a list that repeats one (a million times, say)
// costs one read per id, not per copy.
TEST_F(PaymentMeanTest, RepeatedIdsAreReadOnce) {
  ResetWith(Json::array({Account(11, "Main", true, "valid", "x"), Account(12, "Other", false, "valid", "y")}),
            Json::array());
  Json ids = Json::array();
  // Even turns add 12 and odd ones 11: 200000 entries with two distinct ids, which leaves the
  // 199998 repeats of the warning.
  for (int i = 0; i < 200000; ++i) ids.push_back(i % 2 == 0 ? 12 : 11);
  AddFault({{"kind", "malformed"}, {"method", "GET"}, {"path", "/me/paymentMean/bankAccount"},
            {"body", ids.dump()}});
  framework::Fixture f(DataSource("zelt_me_paymentmean_bankaccount"), Meta());
  auto read = f.Read({{"use_default", true}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.state["id"], "11");
  // The ids are read in order of first appearance, 12 before 11, not sorted.
  EXPECT_THAT(Calls("/me"), ElementsAre("GET /me/paymentMean/bankAccount", "GET /me/paymentMean/bankAccount/12",
                                        "GET /me/paymentMean/bankAccount/11"));
  EXPECT_TRUE(f.Logged("[WARN] ZELT payment mean list holds 199998 repeated ids: each id is read once"));
}

// Users paste debug logs into bug reports: the provider's API log shows
// no bank or card details of a payment mean.
TEST_F(PaymentMeanTest, ApiLogHidesBankAndCardDetails) {
  const std::vector<std::string> hidden = {"FR7630001007941234567890185", "BDFEFRPP", "Jane Doe",
                                           "1 rue de la Paix", "4111111111111111", "FR76-XXXX-0185"};
  const Json account = {{"id", 11},
                        {"description", "Main"},
                        {"iban", hidden[0]},
                        {"bic", hidden[1]},
                        {"ownerName", hidden[2]},
                        {"ownerAddress", hidden[3]},
                        {"uniqueReference", hidden[5]}};
  const Json card = {{"id", 21}, {"description", "Company"}, {"number", hidden[4]}, {"type", "VISA"}};
  // The array checks that masking reaches objects inside a list as well as a single one. All the
  // strings are looked for in each dump, also those the answer does not contain.
  for (const Json& answer : {account, card, Json::array({account, card})}) {
    base::HttpResponse response;
    response.status_code = 200;
    response.body = answer.dump();
    base::Result<std::string> dump = framework::DumpResponse(response, ProviderLogMasks());
    ASSERT_TRUE(dump.ok()) << dump.status().message();
    for (const std::string& secret : hidden) EXPECT_EQ(dump->find(secret), std::string::npos) << *dump;
    // Without this an empty dump would pass: the body has to be shown with only its details
    // masked.
    EXPECT_NE(dump->find("\"description\""), std::string::npos) << *dump;
  }
}

}  // namespace
}  // namespace zelt
