#include "zelt/call_outcome.h"

#include "apiclient/error.h"
#include "base/text.h"

namespace zelt {

ChangeOutcome SendChange(apiclient::Client& client, std::string_view method,
                         std::string_view path, apiclient::RequestBody body,
                         apiclient::ResponseTarget result) {
  // Nothing has left the process when the request cannot even be made.
  base::Result<base::HttpRequest> request = client.NewRequest(method, path, body, /*need_auth=*/true);
  if (!request.ok()) return {request.status(), false};
  base::Result<base::HttpResponse> response = client.Do(*request);
  if (!response.ok()) return {response.status(), true};
  base::Status decoded = client.UnmarshalResponse(*response, result);
  return {decoded, !decoded.ok() && apiclient::AsAPIError(decoded) == nullptr};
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
  if (posted.status.ok() && post.answer_names_it()) return {};
  const base::Status failure =
      posted.status.ok()
          ? base::Status::Error(base::Format("the answer holds no %s id", {post.noun}))
          : posted.status;
  return MaybeCreatedError(post.failed(failure), post.noun, post.path, post.like);
}

}  // namespace zelt
