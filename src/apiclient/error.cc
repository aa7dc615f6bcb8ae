/*
 * Renders an API error as text, which ToStatus reuses as the message beside the payload.
 */
#include "apiclient/error.h"

#include "base/text.h"

namespace apiclient {

std::string APIError::Error() const {
  return base::Format("Error %d: %q", {static_cast<int64_t>(Code), Message});
}

base::Status APIError::ToStatus() const { return base::Status::WithPayload(Error(), *this); }

}  // namespace apiclient
