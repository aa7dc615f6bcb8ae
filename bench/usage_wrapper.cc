// usage_wrapper: stands in for a provider binary in make bench's host runs.
// It runs the real binary (USAGE_WRAPPER_BINARY) as its child with the same
// arguments, standard streams and environment, and appends what that child
// used to USAGE_WRAPPER_REPORT, one JSON line per process:
//   {"cpu_s": user + system seconds, "peak_rss_kib": its resident high-water mark}
//
// Why not the host's own account of its children: hosts start providers with
// vfork, and a vfork child carries its parent's memory high-water mark through
// exec, so every provider would seem as large as the host. This wrapper forks
// (a copy of its own few hundred KiB), so the child's mark is its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

pid_t g_child = -1;

void Forward(int signal) {
  if (g_child > 0) kill(g_child, signal);
}

}  // namespace

int main(int, char** argv) {
  const char* binary = std::getenv("USAGE_WRAPPER_BINARY");
  const char* report = std::getenv("USAGE_WRAPPER_REPORT");
  if (binary == nullptr || report == nullptr) {
    std::fprintf(stderr, "usage_wrapper: USAGE_WRAPPER_BINARY and USAGE_WRAPPER_REPORT must be set\n");
    return 2;
  }
  g_child = fork();
  if (g_child < 0) return 2;
  if (g_child == 0) {
    argv[0] = const_cast<char*>(binary);
    execv(binary, argv);
    std::perror("usage_wrapper: exec");
    _exit(127);
  }
  // The host ends a provider by a signal when it does not stop by itself.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, Forward);
  int status = 0;
  rusage usage{};
  while (wait4(g_child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  char line[128];
  const int length = std::snprintf(
      line, sizeof line, "{\"cpu_s\": %.6f, \"peak_rss_kib\": %ld}\n",
      double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
      usage.ru_maxrss);
  // One write to a file opened for appending: lines of processes that end
  // at the same time do not mix.
  const int fd = open(report, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd >= 0) {
    ssize_t written = write(fd, line, size_t(length));
    (void)written;
    close(fd);
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
