// API records of the account's payment means, as
// "/me/paymentMean/bankAccount/{id}" and "/me/paymentMean/creditCard/{id}"
// answer them. The data sources use the description, the default flag, the
// state, the id and the sort key; the rest is decoded and dropped.
#ifndef ZELT_ZELT_ACCOUNT_RECORDS_H_
#define ZELT_ZELT_ACCOUNT_RECORDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "apiclient/record.h"

namespace zelt {

struct BankAccount {
  std::string Description;
  bool Default = false;
  std::string State;
  int32_t Id = 0;
  std::string ValidationDocumentLink;
  std::string UniqueReference;
  std::string CreationDate;  // compared as text, byte by byte
  std::string MandateSignatureDate;
  std::string OwnerName;
  std::string OwnerAddress;
  std::string Iban;
  std::string Bic;

  static constexpr std::string_view kTypeName = "zelt.BankAccount";
  static constexpr auto Fields() {
    using R = BankAccount;
    return std::tuple(
        apiclient::Field("Description", "description", &R::Description),
        apiclient::Field("Default", "defaultPaymentMean", &R::Default),
        apiclient::Field("State", "state", &R::State),
        apiclient::Field("Id", "id", &R::Id),
        apiclient::Field("ValidationDocumentLink", "validationDocumentLink",
                         &R::ValidationDocumentLink),
        apiclient::Field("UniqueReference", "uniqueReference", &R::UniqueReference),
        apiclient::Field("CreationDate", "creationDate", &R::CreationDate),
        apiclient::Field("MandateSignatureDate", "mandateSignatureDate", &R::MandateSignatureDate),
        apiclient::Field("OwnerName", "ownerName", &R::OwnerName),
        apiclient::Field("OwnerAddress", "ownerAddress", &R::OwnerAddress),
        apiclient::Field("Iban", "iban", &R::Iban),
        apiclient::Field("Bic", "bic", &R::Bic));
  }
};

struct CreditCard {
  std::string Description;
  std::string Number;
  std::string Expiration;  // compared as text, byte by byte
  bool Default = false;
  std::string State;
  bool ThreeDSValidated = false;
  int32_t Id = 0;
  std::string Type;

  static constexpr std::string_view kTypeName = "zelt.CreditCard";
  static constexpr auto Fields() {
    using R = CreditCard;
    return std::tuple(apiclient::Field("Description", "description", &R::Description),
                      apiclient::Field("Number", "number", &R::Number),
                      apiclient::Field("Expiration", "expirationDate", &R::Expiration),
                      apiclient::Field("Default", "defaultPaymentMean", &R::Default),
                      apiclient::Field("State", "state", &R::State),
                      apiclient::Field("ThreeDSValidated", "threeDsValidated", &R::ThreeDSValidated),
                      apiclient::Field("Id", "id", &R::Id),
                      apiclient::Field("Type", "type", &R::Type));
  }
};

// Every record above and every other shape an answer of the family is decoded
// into, for the records' tests and the fuzz target of answers: a new record
// joins this list. std::vector<int32_t>: the ids of a kind of payment mean.
using AccountRecords = apiclient::RecordList<BankAccount, CreditCard, std::vector<int32_t>>;

}  // namespace zelt

#endif  // ZELT_ZELT_ACCOUNT_RECORDS_H_
