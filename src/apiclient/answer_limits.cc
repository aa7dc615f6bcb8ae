/*
 * Words the error for an answer over the size limit.
 */
#include "apiclient/answer_limits.h"

#include <string>

namespace apiclient {

base::Status AnswerTooLarge(size_t limit) {
  constexpr size_t kMiB = 1024 * 1024;
  // Only whole MiB are shown as MiB, so the bound is never rounded: 1572864 stays "1572864 bytes".
  const std::string bound = limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB"
                                              : std::to_string(limit) + " bytes";
  return base::Status::Error("the answer is larger than " + bound +
                             ", the most the client reads (no answer of the API is that large)");
}

}  // namespace apiclient
