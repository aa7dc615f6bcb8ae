// A call that changes something, told apart by what is known of it when it
// fails. An API error answer is a refusal: nothing was done. A failure
// after the request was handed to the transport without such an answer (the
// connection broke, the client timed out, a 2xx answer could not be read)
// leaves it open whether the API carried the request out, so a create must
// then look for what it may have made instead of reporting that nothing
// exists.
//
//   zelt::ChangeOutcome posted = zelt::SendChange(client, "POST", path, &sent, &created);
//   if (posted.outcome_unknown) { ... search for the object ... }
#ifndef ZELT_ZELT_CALL_OUTCOME_H_
#define ZELT_ZELT_CALL_OUTCOME_H_

#include <string_view>

#include "apiclient/zelt.h"
#include "base/status.h"

namespace zelt {

struct ChangeOutcome {
  base::Status status;
  // Only with a failed status: the API may have done it all the same.
  bool outcome_unknown = false;
};

// A signed call, as Client::CallAPI makes it.
ChangeOutcome SendChange(apiclient::Client& client, std::string_view method,
                         std::string_view path, apiclient::RequestBody body,
                         apiclient::ResponseTarget result);

}  // namespace zelt

#endif  // ZELT_ZELT_CALL_OUTCOME_H_
