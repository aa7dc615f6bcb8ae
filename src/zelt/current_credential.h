// The API record the configure callback proves the credentials with.
#ifndef ZELT_ZELT_CURRENT_CREDENTIAL_H_
#define ZELT_ZELT_CURRENT_CREDENTIAL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "apiclient/consumer_key.h"
#include "apiclient/record.h"
#include "zelt/time_text.h"

namespace zelt {

using apiclient::Field;

// The credential in use, as "/auth/currentCredential" describes it. The
// provider decodes it only to prove that the credentials work.
struct AuthCurrentCredential {
  bool ZeltSupport = false;
  std::string Status;
  int64_t ApplicationId = 0;
  int64_t CredentialId = 0;
  std::vector<apiclient::AccessRule> Rules;
  Time Expiration;
  Time LastUse;
  Time Creation;

  static constexpr std::string_view kTypeName = "zelt.ZeltAuthCurrentCredential";
  static constexpr auto Fields() {
    using R = AuthCurrentCredential;
    return std::tuple(Field("ZeltSupport", "zeltSupport", &R::ZeltSupport),
                      Field("Status", "status", &R::Status),
                      Field("ApplicationId", "applicationId", &R::ApplicationId),
                      Field("CredentialId", "credentialId", &R::CredentialId),
                      Field("Rules", "rules", &R::Rules),
                      Field("Expiration", "expiration", &R::Expiration),
                      Field("LastUse", "lastUse", &R::LastUse),
                      Field("Creation", "creation", &R::Creation));
  }
};

// Every record above and every other shape an answer of the family is decoded
// into, for the records' tests and the fuzz target of answers: a new record
// joins this list.
using CredentialRecords = apiclient::RecordList<AuthCurrentCredential>;

}  // namespace zelt

#endif  // ZELT_ZELT_CURRENT_CREDENTIAL_H_
