// The error of an API answer whose HTTP status is outside 200..299. Calls
// return it as the payload of a base::Status, so callers can branch on the
// status code (404 means the object does not exist) without parsing text:
//
//   if (const auto* api = status.payload<apiclient::APIError>();
//       api != nullptr && api->Code == 404) { ... }
#ifndef ZELT_APICLIENT_ERROR_H_
#define ZELT_APICLIENT_ERROR_H_

#include <string>

#include "base/status.h"

namespace apiclient {

struct APIError {
  std::string Message;  // the API's message, or the raw body when undecodable
  int Code = 0;         // the HTTP status of the answer
  std::string QueryID;  // the answer's "X-Zelt-QueryID" header

  // "Error 404: \"message\"".
  std::string Error() const;

  // The error as a status whose payload is this record.
  base::Status ToStatus() const;
};

// The APIError carried by `status`, or nullptr when it carries none.
inline const APIError* AsAPIError(const base::Status& status) {
  return status.payload<APIError>();
}

// The payload of a transport failure that is known to have sent nothing:
// the connection was refused, so the API cannot have seen the request.
struct NothingSent {};

inline bool SentNothing(const base::Status& status) {
  return status.payload<NothingSent>() != nullptr;
}

// Whether `status` is an API answer with HTTP status `code`.
inline bool HasAPICode(const base::Status& status, int code) {
  const APIError* api = AsAPIError(status);
  return api != nullptr && api->Code == code;
}

}  // namespace apiclient

#endif  // ZELT_APICLIENT_ERROR_H_
