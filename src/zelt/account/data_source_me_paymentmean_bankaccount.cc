// zelt_me_paymentmean_bankaccount: one of the account's bank accounts,
// chosen by its description, its state (a filter the API applies), whether
// it is the default payment mean, and optionally the oldest of several.
// The id is the account's numeric id.
#include <any>
#include <string>

#include "framework/resource.h"
#include "framework/value.h"
#include "zelt/helpers.h"
#include "zelt/path.h"
#include "zelt/account/payment_mean.h"
#include "zelt/account/records.h"

namespace zelt {
namespace {

constexpr PaymentMeanCalls kBankAccountCalls = {
    "/me/paymentMean/bankAccount/%d",
    "Error getting Bank Account list:\n\t %q",
    "Error getting Bank Account %d:\n\t %q",
};

base::Status ReadMePaymentMeanBankAccount(framework::ResourceData& data,
                                                    const std::any& meta) {
  const std::string state = data.GetString("state");
  std::string list_path = "/me/paymentMean/bankAccount";
  if (!state.empty()) list_path += "?state=" + EscapeQueryComponent(state);
  return ReadPaymentMeans<BankAccount>(
      data, meta, kBankAccountCalls, list_path, nullptr,
      data.GetBool("use_oldest") ? MeanOrder::kAscending : MeanOrder::kNone);
}

}  // namespace

framework::DataSourceType DataSourceMePaymentMeanBankAccount() {
  using framework::Attribute;
  using framework::Value;
  framework::DataSourceType type;
  type.description = "Finds one bank account among the account's payment means.";
  type.schema = PaymentMeanSchema("bank account");
  type.schema["use_oldest"] =
      Attribute::Bool().Optional().ForceNew().Default(Value::Bool(false)).Description(
          "Among several matching bank accounts, choose the one created first.");
  // The API refuses a list call for any other state.
  type.schema["state"] = Attribute::String().Optional().Computed().Validate(ValidateEnum({"blockedForIncidents", "pendingValidation", "valid"})).Description(
      "Keep only bank accounts in this state (`blockedForIncidents`, `pendingValidation` or "
      "`valid`); afterwards the chosen account's state.");
  type.read = ReadMePaymentMeanBankAccount;
  return type;
}

}  // namespace zelt
