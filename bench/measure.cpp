// measure: runs one command and prints what it cost.
//
//   measure INPUT OUTPUT COMMAND [ARGUMENT...]
//
// Runs COMMAND with standard input read from the file INPUT and standard output written
// to the file OUTPUT (created or truncated), or, when OUTPUT is "|", into a pipe that
// measure itself drains with 64 KiB reads and discards. Prints one line:
//
//   wall_seconds user_seconds sys_seconds peak_rss_kib output_bytes exit_status
//
// Wall time runs from just before the fork to the moment the command has exited and, for
// a pipe, its output has been drained; user, system and peak RSS are the command's own,
// from wait4(2). Standard error passes through.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

double Seconds(const timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: measure INPUT OUTPUT|'|' COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  const int input = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (input < 0) {
    std::perror(argv[1]);
    return 2;
  }
  const bool toPipe = std::string_view(argv[2]) == "|";
  int output = -1;
  int drain = -1;
  if (toPipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      std::perror("pipe2");
      return 2;
    }
    drain = ends[0];
    output = ends[1];
  } else {
    output = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) {
      std::perror(argv[2]);
      return 2;
    }
  }

  timespec start{};
  timespec stop{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0) {
      _exit(126);
    }
    ::execvp(argv[3], argv + 3);
    std::perror(argv[3]);
    _exit(127);
  }
  ::close(input);
  ::close(output);

  unsigned long long bytes = 0;
  if (toPipe) {
    static char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(drain, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;
      }
      bytes += static_cast<unsigned long long>(got);
    }
    ::close(drain);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 2;
    }
  }
  ::clock_gettime(CLOCK_MONOTONIC, &stop);
  if (!toPipe) {
    const int written = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (written >= 0) {
      const off_t end = ::lseek(written, 0, SEEK_END);
      bytes = end < 0 ? 0 : static_cast<unsigned long long>(end);
      ::close(written);
    }
  }
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %.6f %.6f %ld %llu %d\n", Seconds(stop) - Seconds(start), Seconds(usage.ru_utime),
              Seconds(usage.ru_stime), usage.ru_maxrss, bytes, exitStatus);
  return 0;
}
