/*
 * Supplies the steps of a payment-mean read that don't depend on the record type, plus the
 * conversions from each record. ReadPaymentMeans compiles the pattern, fetches the records by
 * their deduplicated ids, filters them and converts the survivors to PaymentMean.
 * ChoosePaymentMean then reduces those to one or an error, and SetPaymentMean writes that one into
 * the resource data.
 */
#include "zelt/account/payment_mean.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "framework/log.h"
#include "framework/value.h"

namespace zelt {

constexpr std::string_view kNoResults =
    "Your query returned no results. Please change your search criteria and try again.";
constexpr std::string_view kSeveralResults =
    "Your query returned more than one result. Please try a more specific search criteria";

// Leaves out "state", which SetPaymentMean writes, so each data source adds that attribute itself.
framework::SchemaMap PaymentMeanSchema(std::string_view noun) {
  using framework::Attribute;
  using framework::Value;
  const std::string kind(noun);
  return {
      {"description_regexp",
       Attribute::String()
           .Optional()
           .ForceNew()
           .Default(Value::String(".*"))
           // Refused at plan, as the read would refuse it before any call.
           .Validate([](const Value& pattern, const std::string&) {
             // Shares the read's compile function, so both report the same error text; the
             // compiled expression is dropped here.
             return CompileDescriptionRegexp(pattern.as_string()).status();
           })
           .Description("A regular expression (RE2 syntax) that must match a part of the " + kind +
                        "'s description; anchor it with `^` and `$` to match the whole.")},
      {"use_default", Attribute::Bool()
                          .Optional()
                          .ForceNew()
                          .Default(Value::Bool(false))
                          .Description("Keep only the " + kind +
                                       " that is the account's default payment mean.")},
      {"description", Attribute::String().Computed().Description("The chosen " + kind +
                                                                 "'s description.")},
      {"default", Attribute::Bool().Computed().Description(
                      "Whether the chosen " + kind + " is the account's default payment mean.")},
  };
}

base::Result<std::unique_ptr<const re2::RE2>> CompileDescriptionRegexp(const std::string& pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);  // the error goes to the user, not to stderr
  // RE2 can be neither copied nor moved, hence the pointer. A bad pattern doesn't throw; it shows
  // only through ok().
  auto regexp = std::make_unique<const re2::RE2>(pattern, options);
  if (!regexp->ok()) {
    return base::Status::Error(
        base::Format("Invalid description_regexp %q: %s", {pattern, regexp->error()}));
  }
  return regexp;
}

bool DescriptionMatches(const re2::RE2& regexp, std::string_view description) {
  // "pro" matches "my pro card", while "^pro$" does not.
  return re2::RE2::PartialMatch(description, regexp);
}

std::vector<int32_t> WithoutRepeats(const std::vector<int32_t>& ids) {
  std::vector<int32_t> unique;
  std::unordered_set<int32_t> seen;
  for (const int32_t id : ids) {
    // insert() reports true only for an id not seen before: 7, 3, 7 gives 7, 3 and a logged count
    // of 1.
    if (seen.insert(id).second) unique.push_back(id);
  }
  if (unique.size() != ids.size()) {
    framework::Log(base::Format("[WARN] ZELT payment mean list holds %d repeated ids: each id is read once",
                                {static_cast<int64_t>(ids.size() - unique.size())}));
  }
  return unique;
}

base::Result<PaymentMean> ChoosePaymentMean(std::vector<PaymentMean> kept, bool use_default,
                                            MeanOrder order) {
  if (kept.empty()) return base::Status::Error(std::string(kNoResults));
  // The default flag isn't checked for a single candidate: with use_default, ReadPaymentMeans has
  // already dropped the others.
  if (kept.size() == 1) return std::move(kept.front());
  if (order == MeanOrder::kNone && !use_default) {
    return base::Status::Error(std::string(kSeveralResults));
  }
  if (order != MeanOrder::kNone) {
    // Stable, so that equal dates keep the list's order.
    std::stable_sort(kept.begin(), kept.end(), [order](const PaymentMean& a, const PaymentMean& b) {
      // Descending swaps the operands instead of negating the result, so equal keys compare false
      // both ways, as std::stable_sort requires.
      return order == MeanOrder::kAscending ? a.sort_key < b.sort_key : b.sort_key < a.sort_key;
    });
  }
  if (!use_default) return std::move(kept.front());
  // Runs after the sort, so the ordering flag decides between several defaults.
  for (PaymentMean& mean : kept) {
    if (mean.is_default) return std::move(mean);
  }
  return base::Status::Error(std::string(kNoResults));
}

void SetPaymentMean(framework::ResourceData& data, const PaymentMean& mean) {
  data.SetString("description", mean.description);
  data.SetString("state", mean.state);
  data.SetBool("default", mean.is_default);
  data.SetId(std::to_string(mean.id));
}

PaymentMean ToPaymentMean(const BankAccount& account) {
  // Filled by position: the order must follow PaymentMean's members, and swapping two texts would
  // still compile.
  return {account.Id, account.Description, account.State, account.Default, account.CreationDate};
}

PaymentMean ToPaymentMean(const CreditCard& card) {
  // With Expiration as the sort key, kDescending puts the greatest expiration text first.
  return {card.Id, card.Description, card.State, card.Default, card.Expiration};
}

}  // namespace zelt
