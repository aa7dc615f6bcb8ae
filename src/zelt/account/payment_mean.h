// What the two payment-mean data sources (bank accounts, credit cards)
// share: their common attributes and the whole read: the description
// filter compiled before any call, one list call, one call per payment
// mean, the filters, the tie-breaks and the attributes of the one chosen.
//
//   type.schema = zelt::PaymentMeanSchema("bank account");
//   ...
//   return zelt::ReadPaymentMeans<BankAccount>(data, meta, kBankAccountCalls, list_path,
//                                              nullptr, zelt::MeanOrder::kAscending);
#ifndef ZELT_ZELT_ACCOUNT_PAYMENT_MEAN_H_
#define ZELT_ZELT_ACCOUNT_PAYMENT_MEAN_H_

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "apiclient/zelt.h"
#include "base/status.h"
#include "base/text.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "zelt/config.h"
#include "zelt/account/records.h"

namespace zelt {

// "description_regexp", "use_default", "description" and "default", with
// descriptions that speak of `noun` ("bank account", "credit card").
framework::SchemaMap PaymentMeanSchema(std::string_view noun);

// The attribute "description_regexp" compiled with RE2, or the error
// "Invalid description_regexp %q: %s" with RE2's reason.
base::Result<std::unique_ptr<const re2::RE2>> CompileDescriptionRegexp(const std::string& pattern);

// Search semantics: the expression may match any part of the description.
bool DescriptionMatches(const re2::RE2& regexp, std::string_view description);

// The calls and error texts of one kind of payment mean.
struct PaymentMeanCalls {
  std::string_view item_path;   // "/me/paymentMean/bankAccount/%d"
  std::string_view list_error;  // "Error getting Bank Account list:\n\t %q"
  std::string_view item_error;  // "Error getting Bank Account %d:\n\t %q"
};

// `ids` in their order, each once: the API lists an id once, and a list
// that repeats one must not cost a read per copy.
std::vector<int32_t> WithoutRepeats(const std::vector<int32_t>& ids);

// One list call on `list_path`, then one call per listed id in list order
// (an id listed twice is read once); the first failure ends it.
template <class Record>
base::Result<std::vector<Record>> GetPaymentMeans(apiclient::Client& client,
                                                  const PaymentMeanCalls& calls,
                                                  const std::string& list_path) {
  std::vector<int32_t> listed_ids;
  base::Status listed = client.Get(list_path, &listed_ids);
  if (!listed.ok()) return base::Status::Error(base::Format(calls.list_error, {listed.message()}));
  const std::vector<int32_t> ids = WithoutRepeats(listed_ids);
  std::vector<Record> means;
  means.reserve(ids.size());
  for (const int32_t id : ids) {
    Record mean;
    // An id is a number: nothing in it needs escaping.
    const std::string path = base::Format(calls.item_path, {id});
    base::Status got = client.Get(path, &mean);
    if (!got.ok()) return base::Status::Error(base::Format(calls.item_error, {id, got.message()}));
    means.push_back(std::move(mean));
  }
  return means;
}

// A payment mean as the choice sees it.
struct PaymentMean {
  int32_t id = 0;
  std::string description;
  std::string state;
  bool is_default = false;
  std::string sort_key;  // creation or expiration date, compared byte by byte
};

// The order that breaks a tie when the data source's ordering flag is set.
enum class MeanOrder { kNone, kAscending, kDescending };

// One of `kept` (in list order): the only one; else, with `order`, the first
// after a stable sort by sort_key; then, with `use_default`, the first
// default one in that order instead. Fails with the no-results text when
// nothing is kept or no default is among several, and says that the
// criteria matched several when neither flag picks one.
base::Result<PaymentMean> ChoosePaymentMean(std::vector<PaymentMean> kept, bool use_default,
                                            MeanOrder order);

// "description", "state", "default" and the id (decimal) of `mean`.
void SetPaymentMean(framework::ResourceData& data, const PaymentMean& mean);

// What the choice needs of each record.
PaymentMean ToPaymentMean(const BankAccount& account);  // sorted by creation date
PaymentMean ToPaymentMean(const CreditCard& card);      // sorted by expiration date

// The read of either data source: the payment means of `list_path` that
// pass "use_default", "description_regexp" and `keep` (when given), then
// ChoosePaymentMean with `order`, whose choice is set into `data`.
template <class Record>
base::Status ReadPaymentMeans(framework::ResourceData& data, const std::any& meta,
                              const PaymentMeanCalls& calls, const std::string& list_path,
                              const std::function<bool(const Record&)>& keep, MeanOrder order) {
  const bool use_default = data.GetBool("use_default");
  base::Result<std::unique_ptr<const re2::RE2>> regexp =
      CompileDescriptionRegexp(data.GetString("description_regexp"));
  if (!regexp.ok()) return regexp.status();

  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  base::Result<std::vector<Record>> records = GetPaymentMeans<Record>(**client, calls, list_path);
  if (!records.ok()) return records.status();

  std::vector<PaymentMean> kept;
  for (const Record& record : *records) {
    if (use_default && !record.Default) continue;
    if (keep && !keep(record)) continue;
    if (!DescriptionMatches(**regexp, record.Description)) continue;
    kept.push_back(ToPaymentMean(record));
  }
  base::Result<PaymentMean> chosen = ChoosePaymentMean(std::move(kept), use_default, order);
  if (!chosen.ok()) return chosen.status();
  SetPaymentMean(data, *chosen);
  return {};
}

}  // namespace zelt

#endif  // ZELT_ZELT_ACCOUNT_PAYMENT_MEAN_H_
