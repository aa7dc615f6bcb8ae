/*
 * Sorts a failed API call by whether the change may still have gone through, and builds the error
 * a create returns from that. PostNewObject sends through SendChange, then gives a clear refusal
 * to the caller's own wording, or follows that wording with MaybeCreatedError's advice.
 */
#include "zelt/call_outcome.h"

#include "apiclient/error.h"
#include "base/text.h"

namespace zelt {

ChangeOutcome SendChange(apiclient::Client& client, std::string_view method,
                         std::string_view path, apiclient::RequestBody body,
                         apiclient::ResponseTarget result) {
  apiclient::Exchange exchange = client.Call(&apiclient::Context::Background(), method, path, body,
                                             result, /*need_auth=*/true);
  // Success, or a request that never went out, settles the outcome, so the error is only examined
  // for requests that were sent.
  if (exchange.status.ok() || !exchange.sent) return {exchange.status, false};
  const apiclient::APIError* api = apiclient::AsAPIError(exchange.status);
  // A gateway that answers 502, 503 or 504 may have passed the request on
  // before it failed; any other error answer is the API's refusal.
  const bool from_gateway = api != nullptr && (api->Code == 502 || api->Code == 503 || api->Code == 504);
  // Once sent, a failure without an API error leaves the outcome open: a broken connection gives
  // true, a 400 false, a 503 true.
  return {exchange.status, api == nullptr || from_gateway};
}

base::Status MaybeCreatedError(const base::Status& failure, std::string_view noun,
                               std::string_view list_path, std::string_view like) {
  return base::Status::Error(base::Format(
      "%s\nThe %s may have been created all the same: look for one with %s in the list GET %s, "
      "and delete it before applying again, which would make another one.",
      {failure.message(), noun, like, list_path}));
}

base::Status PostNewObject(apiclient::Client& client, const NewObjectPost& post) {
  ChangeOutcome posted = SendChange(client, "POST", post.path, post.body, post.answer);
  if (!posted.status.ok() && !posted.outcome_unknown) return post.failed(posted.status);
  // The answer is only inspected after a successful status, so a failed call's unfilled record is
  // never asked for its id.
  if (posted.status.ok() && post.answer_names_it()) return {};
  const base::Status failure =
      posted.status.ok()
          ? base::Status::Error(base::Format("the answer holds no %s id", {post.noun}))
          : posted.status;
  return MaybeCreatedError(post.failed(failure), post.noun, post.path, post.like);
}

}  // namespace zelt
