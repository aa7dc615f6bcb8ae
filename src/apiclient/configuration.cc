/*
 * Finds the configuration files and looks up single settings in the environment and in what those
 * files held. The paths from ConfigurationFiles go in order through AppendConfigurationFile into
 * one IniFile, which GetConfigValue then consults after the environment. The list of paths is
 * built anew on each call unless a replacement is set, which is shared state under a mutex.
 */
#include "apiclient/configuration.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace apiclient {
namespace {

std::mutex files_mutex;
std::optional<std::vector<std::string>> files_for_testing;  // guarded by files_mutex

}  // namespace

std::string CurrentUserHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, hence the fallback size; the loop doubles it
  // while the entry does not fit.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // An account that is not found gives rc 0 with a null `found`. pw_dir points into `buffer`, so
  // it is returned as a copy.
  if (rc == 0 && found != nullptr && found->pw_dir != nullptr) return found->pw_dir;
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

void AppendConfigurationFile(IniFile* config, const std::string& path) {
  std::FILE* probe = std::fopen(path.c_str(), "r");
  if (probe == nullptr) return;
  std::fclose(probe);
  // A file that fails to parse keeps what was read before the faulty line
  // and stops later files; that is not an error of the client.
  (void)config->Append(path);
}

std::string GetConfigValue(const IniFile& config, std::string_view section,
                           std::string_view name, std::string_view def) {
  std::string variable = "ZELT_";
  // toupper is undefined for negative chars, hence the cast; "endpoint" gives ZELT_ENDPOINT.
  for (char c : name) variable.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
    return value;
  }
  if (std::optional<std::string> value = config.Value(section, name)) return *value;
  return std::string(def);
}

std::vector<std::string> ConfigurationFiles() {
  {
    std::lock_guard<std::mutex> lock(files_mutex);
    if (files_for_testing) return *files_for_testing;
  }
  // With an empty home the second path is "/.zelt.conf".
  return {"/etc/zelt.conf", CurrentUserHome() + "/.zelt.conf", "./zelt.conf"};
}

void SetConfigurationFilesForTesting(std::vector<std::string> files) {
  std::lock_guard<std::mutex> lock(files_mutex);
  if (files.empty()) {
    files_for_testing.reset();
  } else {
    files_for_testing = std::move(files);
  }
}

}  // namespace apiclient
