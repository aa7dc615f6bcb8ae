// zelt_me_paymentmean_creditcard: one of the account's credit cards, chosen
// by its description, its state, whether it is the default payment mean,
// and optionally the one that expires last. The id is the card's numeric id.
#include <algorithm>
#include <any>
#include <string>
#include <vector>

#include "framework/resource.h"
#include "framework/value.h"
#include "zelt/account/payment_mean.h"
#include "zelt/account/records.h"

namespace zelt {
namespace {

constexpr PaymentMeanCalls kCreditCardCalls = {
    "/me/paymentMean/creditCard/%d",
    "Error getting Credit Cards list:\n\t %q",
    "Error getting Credit Card %d:\n\t %q",
};

base::Status ReadMePaymentMeanCreditCard(framework::ResourceData& data,
                                                   const std::any& meta) {
  // The API lists every card; the states are filtered here.
  const std::vector<std::string> states = data.GetStringList("states");
  auto in_states = [&states](const CreditCard& card) {
    return states.empty() || std::find(states.begin(), states.end(), card.State) != states.end();
  };
  return ReadPaymentMeans<CreditCard>(
      data, meta, kCreditCardCalls, "/me/paymentMean/creditCard", in_states,
      data.GetBool("use_last_to_expire") ? MeanOrder::kDescending : MeanOrder::kNone);
}

}  // namespace

framework::DataSourceType DataSourceMePaymentMeanCreditCard() {
  using framework::Attribute;
  using framework::AttributeKind;
  using framework::Value;
  framework::DataSourceType type;
  type.description = "Finds one credit card among the account's payment means.";
  type.schema = PaymentMeanSchema("credit card");
  type.schema["use_last_to_expire"] =
      Attribute::Bool().Optional().ForceNew().Default(Value::Bool(false)).Description(
          "Among several matching credit cards, choose the one that expires last.");
  type.schema["states"] = Attribute::SetOf(AttributeKind::kString).Optional().Description(
      "Keep only credit cards in one of these states; all states when left out.");
  type.schema["state"] =
      Attribute::String().Computed().Description("The chosen credit card's state.");
  type.read = ReadMePaymentMeanCreditCard;
  return type;
}

}  // namespace zelt
