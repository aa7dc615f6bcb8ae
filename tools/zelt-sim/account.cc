// The account's payment means: bank accounts (listable by state) and credit
// cards, read-only.
#include <algorithm>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/lookup.h"

namespace zeltsim {
namespace {

// Declared here so that the table can name them.
ApiHandler GetBankAccounts, GetBankAccount, GetCreditCards, GetCreditCard;

// The `{id}` in a path must keep the name that the single-item lookup asks for, "id".
constexpr ApiRoute kRoutes[] = {
    {"GET", "/me/paymentMean/bankAccount", GetBankAccounts},
    {"GET", "/me/paymentMean/bankAccount/{id}", GetBankAccount},
    {"GET", "/me/paymentMean/creditCard", GetCreditCards},
    {"GET", "/me/paymentMean/creditCard/{id}", GetCreditCard},
};

// The values accepted by the list's `state` filter; the comparison is exact, including case.
const std::vector<std::string> kBankAccountStates = {"blockedForIncidents", "pendingValidation",
                                                     "valid"};

// Shared by both single-item routes. When the lookup fails, its refusal is returned unchanged as
// the response.
SimResponse Item(std::map<int64_t, Json>& items, const SimRequest& req, const char* what) {
  Found<Json> item = FindNumbered(items, req, "id", what);
  return item.ok() ? JsonReply(*item) : item.refusal();
}

SimResponse GetBankAccounts(World& world, SimRequest& req) {
  auto state = req.QueryParam("state");
  // An unknown state is answered with 400 rather than an empty list; without the parameter, every
  // account is listed.
  if (state && std::find(kBankAccountStates.begin(), kBankAccountStates.end(), *state) ==
                   kBankAccountStates.end()) {
    return ErrorReply(400, "Invalid value for parameter state: " + *state);
  }
  // Created as an array so that a filter matching nothing still answers with an empty list.
  Json ids = Json::array();
  for (const auto& [id, account] : world.bank_accounts) {
    // An account with no state reads as "", which equals no accepted value, so any filter leaves
    // it out.
    if (state && account.value("state", "") != *state) continue;
    ids.push_back(id);
  }
  return JsonReply(ids);
}

SimResponse GetBankAccount(World& world, SimRequest& req) {
  return Item(world.bank_accounts, req, "bank account");
}

SimResponse GetCreditCards(World& world, SimRequest&) {
  return JsonReply(Keys(world.credit_cards));
}

SimResponse GetCreditCard(World& world, SimRequest& req) {
  return Item(world.credit_cards, req, "credit card");
}

}  // namespace

// The span points at the static table, so it stays valid for the whole run.
std::span<const ApiRoute> AccountRoutes() { return kRoutes; }

}  // namespace zeltsim
