// Runs a shell command line and captures what it prints, for tests that
// drive a command-line tool the way a user does.
#ifndef ZELT_TESTS_SUPPORT_SHELL_RUN_H_
#define ZELT_TESTS_SUPPORT_SHELL_RUN_H_

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zelt_testing {

struct ShellRun {
  int exit_code = -1;  // -1 when the command did not run or did not exit normally
  std::string out;     // stdout and stderr together
};

// Runs `command` with /bin/sh, its stderr joined to its stdout.
inline ShellRun RunShell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace zelt_testing

#endif  // ZELT_TESTS_SUPPORT_SHELL_RUN_H_
