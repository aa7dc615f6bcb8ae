#include "zelt/call_outcome.h"

#include "apiclient/error.h"

namespace zelt {

ChangeOutcome SendChange(apiclient::Client& client, std::string_view method,
                         std::string_view path, apiclient::RequestBody body,
                         apiclient::ResponseTarget result) {
  // Nothing has left the process when the request cannot even be made.
  base::Result<base::HttpRequest> request = client.NewRequest(method, path, body, /*needAuth=*/true);
  if (!request.ok()) return {request.status(), false};
  base::Result<base::HttpResponse> response = client.Do(*request);
  if (!response.ok()) return {response.status(), true};
  base::Status decoded = client.UnmarshalResponse(*response, result);
  return {decoded, !decoded.ok() && apiclient::AsAPIError(decoded) == nullptr};
}

}  // namespace zelt
