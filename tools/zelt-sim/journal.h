// The request journal: one JSON object per API request, in arrival order,
// kept in memory for the control API and appended to a file as JSON lines.
// Values are recorded exactly as they arrived, secrets included, because
// tests assert on what the client sent; the file is created private (0600).
#ifndef ZELTSIM_JOURNAL_H_
#define ZELTSIM_JOURNAL_H_

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"
#include "zelt-sim/request.h"

namespace zeltsim {

class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Also write every entry to `path` (truncated first).
  base::Status OpenFile(const std::string& path);

  void Record(const SimRequest& req, int status);
  // Entries with seq >= since, as a JSON array.
  Json Entries(int64_t since = 0) const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<Json> entries_;
  int64_t next_seq_ = 1;
  std::FILE* file_ = nullptr;
};

}  // namespace zeltsim

#endif  // ZELTSIM_JOURNAL_H_
