// zelt-api: signed calls to the Zelt API from the command line, with the
// client library's own configuration (ZELT_* variables, /etc/zelt.conf,
// ~/.zelt.conf, ./zelt.conf).
//
//   zelt-api [--endpoint E] [--unauth] METHOD PATH [BODY|@file]
//   zelt-api [--endpoint E] credential --rule METHOD:PATH ... [--recursive METHOD:PATH]
//            [--redirection URL] --save FILE
//
// Secrets never reach the output: a new consumer key is only written to the
// file named by --save, which is created readable by its owner alone before
// the API is asked, so that a key the API hands out is never lost.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apiclient/consumer_key.h"
#include "apiclient/zelt.h"

namespace {

constexpr int kCallFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "usage: zelt-api [--endpoint E] [--unauth] METHOD PATH [BODY|@file]\n"
    "       zelt-api [--endpoint E] credential --rule METHOD:PATH ... [--recursive METHOD:PATH]\n"
    "                [--redirection URL] --save FILE\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "zelt-api: " << problem << "\n";
  std::cerr << kUsageText;
  return kUsage;
}

int Fail(const std::string& message) {
  std::cerr << message << "\n";
  return kCallFailed;
}

// "@file" reads the file, anything else is the body itself.
base::Result<nlohmann::ordered_json> ReadBody(const std::string& arg) {
  std::string text = arg;
  if (!arg.empty() && arg[0] == '@') {
    std::ifstream in(arg.substr(1), std::ios::binary);
    if (!in) return base::Status::Error("cannot read body file " + arg.substr(1));
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
  }
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's own text quotes the body, which may hold a password.
    return base::Status::Error("body is not JSON (at byte " + std::to_string(e.byte) + ")");
  }
}

void PrintAnswer(const std::string& body) {
  if (body.empty()) return;
  if (isatty(STDOUT_FILENO)) {
    try {
      std::cout << nlohmann::ordered_json::parse(body).dump(2) << "\n";
      return;
    } catch (const nlohmann::json::exception&) {
      // Not JSON after all: show it as it came.
    }
  }
  std::cout << body << "\n";
}

int Call(apiclient::Client& client, const std::vector<std::string>& args, bool signed_call) {
  if (args.size() < 2 || args.size() > 3) return Usage("METHOD and PATH expected");
  std::optional<nlohmann::ordered_json> body;
  if (args.size() == 3) {
    base::Result<nlohmann::ordered_json> parsed = ReadBody(args[2]);
    if (!parsed.ok()) return Usage(parsed.status().message());
    body = std::move(*parsed);
  }
  const apiclient::RequestBody request_body = body ? apiclient::RequestBody(&*body) : nullptr;
  base::Result<base::HttpRequest> request =
      client.NewRequest(args[0], args[1], request_body, signed_call);
  if (!request.ok()) return Fail(request.status().message());
  base::Result<base::HttpResponse> response = client.Do(*request);
  if (!response.ok()) return Fail(response.status().message());
  // The answer is printed as sent, so only the status is decoded.
  if (base::Status s = client.UnmarshalResponse(*response, nullptr); !s.ok()) {
    return Fail(s.message());
  }
  PrintAnswer(response->body);
  return 0;
}

bool SplitRule(const std::string& rule, std::string* method, std::string* path) {
  const size_t colon = rule.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  *method = rule.substr(0, colon);
  *path = rule.substr(colon + 1);
  return true;
}

// The file for a new consumer key, created before the key is asked for: the
// API shows a key once, so nothing may stand between its answer and the disk.
// The file must not exist yet, so a key never lands in a file others can read.
class KeyFile {
 public:
  static base::Result<std::unique_ptr<KeyFile>> Create(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return base::Status::Error("cannot create " + path + ": " + std::strerror(errno));
    return std::unique_ptr<KeyFile>(new KeyFile(path, fd));
  }
  // Without a key saved, the empty file goes again, so the same command can
  // be run once more.
  ~KeyFile() {
    close(fd_);
    if (!saved_) unlink(path_.c_str());
  }

  base::Status Save(const std::string& key) {
    const std::string line = key + "\n";
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || fsync(fd_) != 0) {
      return base::Status::Error("cannot write " + path_ + ": " + std::strerror(errno));
    }
    saved_ = true;
    return {};
  }

 private:
  KeyFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  const std::string path_;
  const int fd_;
  bool saved_ = false;
};

int Credential(apiclient::Client& client, const std::vector<std::string>& args) {
  apiclient::CkRequest request = client.NewCkRequest();
  std::string save_path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) return Usage(flag + " needs a value");
    const std::string& value = args[++i];
    std::string method, path;
    if (flag == "--rule" || flag == "--recursive") {
      if (!SplitRule(value, &method, &path)) return Usage("rules are METHOD:PATH, got " + value);
      if (flag == "--rule") {
        request.AddRule(method, path);
      } else {
        request.AddRecursiveRules({method}, path);
      }
    } else if (flag == "--redirection") {
      request.Redirection = value;
    } else if (flag == "--save") {
      save_path = value;
    } else {
      return Usage("unknown option " + flag);
    }
  }
  if (request.AccessRules.empty()) return Usage("at least one --rule or --recursive is needed");
  if (save_path.empty()) return Usage("--save FILE is needed: the new consumer key is written there and nowhere else");

  base::Result<std::unique_ptr<KeyFile>> key_file = KeyFile::Create(save_path);
  if (!key_file.ok()) return Fail(key_file.status().message());
  apiclient::CkValidationState state;
  if (base::Status s = request.Do(&state); !s.ok()) return Fail(s.message());
  if (base::Status s = (*key_file)->Save(state.ConsumerKey); !s.ok()) return Fail(s.message());
  std::cout << "State: " << state.State << "\nValidation URL: " << state.ValidationURL << "\n"
            << "Consumer key saved to " << save_path << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string endpoint;
  bool signed_call = true;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!rest.empty()) {
      rest.push_back(arg);  // options after the command belong to it
    } else if (arg == "--endpoint") {
      if (++i >= argc) return Usage("--endpoint needs a value");
      endpoint = argv[i];
    } else if (arg == "--unauth") {
      signed_call = false;
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsageText;
      return 0;
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.empty()) return Usage("");

  base::Result<std::shared_ptr<apiclient::Client>> client =
      apiclient::NewClient(endpoint, "", "", "");
  if (!client.ok()) return Fail(client.status().message());

  if (rest[0] == "credential") {
    return Credential(**client, std::vector<std::string>(rest.begin() + 1, rest.end()));
  }
  return Call(**client, rest, signed_call);
}
