/*
 * Turns each request and its answer status into a JSON entry, numbers it, keeps it in memory and,
 * when a file is open, writes it there as one line. The entry is built before the mutex is taken;
 * numbering, writing and storing then share one hold of it, so seq, file and memory all follow the
 * same order. Reads copy entries out of memory and do not touch the file.
 */
#include "zelt-sim/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace zeltsim {

Journal::~Journal() {
  if (file_ != nullptr) std::fclose(file_);
}

base::Status Journal::OpenFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return base::Status::Error("cannot open journal " + path + ": " + std::strerror(errno));
  }
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    ::close(fd);
    return base::Status::Error("cannot open journal " + path + ": " + std::strerror(errno));
  }
  std::lock_guard<std::mutex> lock(mu_);
  // A repeated call closes the earlier file under the lock, so no Record can be writing to it;
  // stored entries and next_seq_ carry on.
  if (file_ != nullptr) std::fclose(file_);
  file_ = file;
  return {};
}

void Journal::Record(const SimRequest& req, int status) {
  Json headers = Json::object();
  for (const auto& [name, value] : req.headers) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Names differing only in case share one member: X-A: 1 and then x-a: 2 become "x-a": "1, 2".
    if (headers.contains(key)) {
      headers[key] = headers[key].get<std::string>() + ", " + value;
    } else {
      headers[key] = value;
    }
  }
  Json entry = {
      {"time_ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count()},
      {"method", req.method},
      {"path", req.path},
      {"query", req.query},
      {"url", req.origin + req.target},
      {"via_proxy", req.via_proxy},
      {"headers", std::move(headers)},
      {"body", req.body},
      {"status", status},
  };
  Json parsed = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  // Malformed text parses to a discarded value, so such a body is kept only as the raw string.
  if (!req.body.empty() && !parsed.is_discarded()) entry["json"] = std::move(parsed);
  if (!req.faults.empty()) {
    Json kinds = Json::array();
    for (const FiredFault& fault : req.faults) kinds.push_back(fault.kind);
    entry["faults"] = std::move(kinds);
  }

  std::lock_guard<std::mutex> lock(mu_);
  entry["seq"] = next_seq_++;
  if (file_ != nullptr) {
    // Invalid UTF-8 in a body must not stop the journal: replace it.
    std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }
  entries_.push_back(std::move(entry));
}

Json Journal::Entries(int64_t since) const {
  std::lock_guard<std::mutex> lock(mu_);
  Json out = Json::array();
  for (const Json& entry : entries_) {
    if (entry["seq"].get<int64_t>() >= since) out.push_back(entry);
  }
  return out;
}

void Journal::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  // next_seq_ is not reset: if entries 1 to 3 are cleared, the next one is 4, so a since value
  // taken earlier still works.
  entries_.clear();
}

}  // namespace zeltsim
