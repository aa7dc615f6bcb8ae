// The client's configuration sources: ZELT_* environment variables and the
// INI files "/etc/zelt.conf", "<home>/.zelt.conf" and "./zelt.conf", later
// files winning key by key. Used by NewClient; exposed for tests.
#ifndef ZELT_APICLIENT_CONFIGURATION_H_
#define ZELT_APICLIENT_CONFIGURATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "apiclient/ini.h"

namespace apiclient {

// The home directory from the account database, else $HOME (even empty).
std::string CurrentUserHome();

// Adds `path` to `config` when the file can be opened; otherwise nothing.
void AppendConfigurationFile(IniFile* config, const std::string& path);

// "ZELT_<NAME>" when set and not empty, else the key of `section` (even
// empty), else `def`.
std::string GetConfigValue(const IniFile& config, std::string_view section,
                           std::string_view name, std::string_view def);

// The files NewClient reads, in order.
std::vector<std::string> ConfigurationFiles();

// Tests: read these files instead; an empty list restores the standard ones.
void SetConfigurationFilesForTesting(std::vector<std::string> files);

}  // namespace apiclient

#endif  // ZELT_APICLIENT_CONFIGURATION_H_
