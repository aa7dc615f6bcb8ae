// "/me/paymentMean/...": the account's bank accounts (listable by state)
// and credit cards, read-only.
#include <algorithm>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/lookup.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

// The listing accepts only these filter texts, compared exactly and with case.
const std::vector<std::string> kBankAccountStates = {"blockedForIncidents", "pendingValidation",
                                                     "valid"};

// Relies on FindNumbered to fill refusal whenever it returns null: an untouched SimResponse would
// go out as a 200 with an empty body.
SimResponse Item(std::map<int64_t, Json>& items, const SimRequest& req, const char* what) {
  SimResponse refusal;
  Json* item = FindNumbered(items, req, "id", what, &refusal);
  return item ? JsonReply(*item) : refusal;
}

}  // namespace

void RegisterMePaymentMeanRoutes(Router& router, World& world) {
  router.Add("GET", "/me/paymentMean/bankAccount", [&world](SimRequest& req) {
    auto state = req.QueryParam("state");
    // Checked before the listing, so that a misspelled state gets a 400 instead of an empty list
    // that looks like a real answer. Without the parameter, accounts in every state are listed.
    if (state && std::find(kBankAccountStates.begin(), kBankAccountStates.end(), *state) ==
                     kBankAccountStates.end()) {
      return ErrorReply(400, "Invalid value for parameter state: " + *state);
    }
    Json ids = Json::array();
    for (const auto& [id, account] : world.bank_accounts) {
      // An account without a "state" reads as "", which equals no accepted filter value, so it
      // shows up only in the unfiltered list.
      if (state && account.value("state", "") != *state) continue;
      ids.push_back(id);
    }
    return JsonReply(ids);
  });

  router.Add("GET", "/me/paymentMean/bankAccount/{id}", [&world](SimRequest& req) {
    return Item(world.bank_accounts, req, "bank account");
  });

  router.Add("GET", "/me/paymentMean/creditCard",
             [&world](SimRequest&) { return JsonReply(Keys(world.credit_cards)); });

  router.Add("GET", "/me/paymentMean/creditCard/{id}", [&world](SimRequest& req) {
    return Item(world.credit_cards, req, "credit card");
  });
}

}  // namespace zeltsim
