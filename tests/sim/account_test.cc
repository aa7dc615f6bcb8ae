// The account's payment means.
#include "api_test.h"

namespace zeltsim::testing {
namespace {

// Reads bank accounts and credit cards through the ApiTest helpers: a plain list gives ids,
// state=valid narrows it, an unknown state answers 400 and an unknown card 404.
class AccountTest : public ApiTest {};

TEST_F(AccountTest, PaymentMeansListByStateAndAnswerById) {
  EXPECT_EQ(Ok("GET", "/me/paymentMean/bankAccount"), Json::parse("[1,2]"));
  EXPECT_EQ(Ok("GET", "/me/paymentMean/bankAccount?state=valid"), Json::parse("[1]"));
  EXPECT_EQ(Status("GET", "/me/paymentMean/bankAccount?state=bogus"), 400);
  EXPECT_EQ(Ok("GET", "/me/paymentMean/bankAccount/2")["description"], "Other");
  EXPECT_EQ(Ok("GET", "/me/paymentMean/creditCard"), Json::parse("[7]"));
  EXPECT_EQ(Status("GET", "/me/paymentMean/creditCard/8"), 404);
}

}  // namespace
}  // namespace zeltsim::testing
