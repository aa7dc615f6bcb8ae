// A call that changes something, told apart by what is known of it when it
// fails. An API error answer is a refusal: nothing was done. A failure
// after the request was handed to the transport without such an answer (the
// connection broke, the client timed out, a 2xx answer could not be read),
// or a gateway's 502, 503 or 504, leaves it open whether the API carried the request out, so a create must
// then look for what it may have made instead of reporting that nothing
// exists.
//
//   zelt::ChangeOutcome posted = zelt::SendChange(client, "POST", path, &sent, &created);
//   if (posted.outcome_unknown) { ... search for the object ... }
#ifndef ZELT_ZELT_CALL_OUTCOME_H_
#define ZELT_ZELT_CALL_OUTCOME_H_

#include <functional>
#include <string_view>

#include "apiclient/zelt.h"
#include "base/status.h"

namespace zelt {

struct ChangeOutcome {
  base::Status status;
  // Only with a failed status: the API may have done it all the same.
  bool outcome_unknown = false;
};

// A signed call, as Client::CallAPI makes it (through the client's policy).
ChangeOutcome SendChange(apiclient::Client& client, std::string_view method,
                         std::string_view path, apiclient::RequestBody body,
                         apiclient::ResponseTarget result);

// What a create reports when the API may have made the object without the
// provider learning its id (an unknown outcome, or an answer without the
// id): `failure`, the type's words for a failed create, then where to look,
// since applying again would make another one.
//
//   MaybeCreatedError(failure, "farm", "/ipLoadbalancing/lb-1/tcp/farm", "zone \"gra\"")
//   // "<failure>\nThe farm may have been created all the same: look for one
//   //  with zone "gra" in the list GET /ipLoadbalancing/lb-1/tcp/farm, and
//   //  delete it before applying again, which would make another one."
base::Status MaybeCreatedError(const base::Status& failure, std::string_view noun,
                               std::string_view list_path, std::string_view like);

// The create call of a type whose objects cannot be told apart from their
// like (no lookup adopts them).
struct NewObjectPost {
  std::string_view path;  // where the POST goes, and the list to look in
  apiclient::RequestBody body;
  apiclient::ResponseTarget answer;
  std::function<bool()> answer_names_it;  // whether the decoded answer names the object
  std::string_view noun;                  // "farm": "the answer holds no farm id"
  std::string like;                       // what to look for: "zone \"gra\""
  std::function<base::Status(const base::Status&)> failed;  // the type's words for a failure
};

// POST `post.body` to `post.path`, its answer into `post.answer`. A refusal
// is `failed(error)`; so is an outcome left unknown or an answer that does
// not name the object, followed by MaybeCreatedError's advice to look for
// one with `like` in the list at `path`.
//
//   base::Status posted = PostNewObject(client, {
//       .path = path, .body = &sent, .answer = &created,
//       .answer_names_it = [&] { return created.FarmId > 0; }, .noun = "farm",
//       .like = "zone \"gra\"",
//       .failed = [&](const base::Status& e) { return CallingPostError(path, e); }});
base::Status PostNewObject(apiclient::Client& client, const NewObjectPost& post);

}  // namespace zelt

#endif  // ZELT_ZELT_CALL_OUTCOME_H_
