// How much of an answer the client takes in. No answer of the API comes
// near these bounds (its largest, a list of ids, stays below a few MiB);
// they keep a broken or hostile server, or a proxy's error page, from
// making the provider hold gigabytes in memory or print megabytes of
// error text.
#ifndef ZELT_APICLIENT_ANSWER_LIMITS_H_
#define ZELT_APICLIENT_ANSWER_LIMITS_H_

#include <cstddef>

#include "base/status.h"

namespace apiclient {

// The largest answer body the client reads; the transport stops reading a
// larger one and the call fails with AnswerTooLarge.
inline constexpr size_t kMaxAnswerBytes = 32 * 1024 * 1024;

// The most an APIError keeps of the message of an error answer.
inline constexpr size_t kMaxErrorMessageBytes = 4 * 1024;

// "the answer is larger than 32 MiB, the most the client reads (no answer
// of the API is that large)".
base::Status AnswerTooLarge(size_t limit = kMaxAnswerBytes);

}  // namespace apiclient

#endif  // ZELT_APICLIENT_ANSWER_LIMITS_H_
