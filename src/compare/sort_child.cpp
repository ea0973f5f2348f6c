#include "compare/sort_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "command/child_process.h"
#include "command/command.h"
#include "command/decimal.h"

namespace unclist {
namespace {

// The sort's buffer: what the child may hold before it spills to $TMPDIR.
constexpr const char* SortBuffer = "256M";

// Larger pipes: fewer switches between the command and its sort.
constexpr int PipeBytes = 1 << 20;

// The most of what sort said that a message holds.
constexpr std::size_t MostSaid = 4096;

// The command's environment with LC_ALL=C in place of any LC_ALL and LANGUAGE.
std::vector<std::string> SortEnvironment() {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    if (!text.starts_with("LC_ALL=") && !text.starts_with("LANGUAGE=")) {
      environment.emplace_back(text);
    }
  }
  environment.emplace_back("LC_ALL=C");
  return environment;
}

// What the sort said, on one line: the child has ended, so it is all in the pipe.
std::string SortSaid(int errors) {
  std::string said;
  char block[4096];
  (void)::fcntl(errors, F_SETFL, O_NONBLOCK);
  for (ssize_t got = 0; (got = ::read(errors, block, sizeof block)) > 0 && said.size() < MostSaid;) {
    said.append(block, static_cast<std::size_t>(got));
  }
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
    said.pop_back();
  }
  for (char& c : said) {
    c = c == '\n' ? ';' : c;
  }
  return said;
}

// How a child that failed ended, from its wait status (-1: errno says).
std::string HowItEnded(int status) {
  if (status < 0) {
    return std::strerror(errno);
  }
  if (WIFSIGNALED(status)) {
    return "killed by signal " + Decimal(static_cast<std::uint64_t>(WTERMSIG(status)));
  }
  return "status " + Decimal(static_cast<std::uint64_t>(WEXITSTATUS(status)));
}

// What a sort must give back for the probe: the lines whole and in byte order, NUL bytes
// and all, as the keys hold them. A sort that ends a line at a NUL byte, or compares only
// up to one, gives something else.
constexpr std::string_view SortProbe{"a\0c\na\0a\na\0b\n", 12};
constexpr std::string_view SortProbeSorted{"a\0a\na\0b\na\0c\n", 12};

// All that descriptor gives up to its end, or up to a failed read.
std::string ReadToEnd(int descriptor) {
  std::string text;
  char block[64];
  for (;;) {
    const ssize_t got = ::read(descriptor, block, sizeof block);
    if (got > 0) {
      text.append(block, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

}  // namespace

std::string TemporaryDirectory() {
  const char* const tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
}

void TemporaryDirectoryFull(std::string_view detail) {
  const std::string directory = TemporaryDirectory();
  Fatal({"the temporary directory ", directory, " ($TMPDIR) is full", detail.empty() ? "" : ": ", detail});
}

Sorter StartSort() {
  const std::vector<std::string> environment = SortEnvironment();
  std::vector<const char*> env;
  env.reserve(environment.size() + 1);
  for (const std::string& variable : environment) {
    env.push_back(variable.c_str());
  }
  env.push_back(nullptr);
  const char* const argv[] = {"sort", "-S", SortBuffer, nullptr};
  ChildStreams streams;
  streams.Piped = PipeInput | PipeOutput | PipeErrors;
  streams.PipeCapacity = PipeBytes;
  Sorter sorter;
  sorter.Child = StartPipedChild(argv, env.data(), streams);
  if (sorter.Child < 0) {
    Fatal({streams.PipeFailed ? "cannot make a pipe: " : "cannot start sort: ", std::strerror(errno)});
  }
  sorter.Input = streams.In;
  sorter.Output = streams.Out;
  sorter.Errors = streams.Err;
  return sorter;
}

void FinishSort(Sorter& sorter) {
  const int status = WaitChild(sorter.Child);
  sorter.Child = -1;
  if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return;
  }
  const int error = errno;
  const std::string said = SortSaid(sorter.Errors);
  if (said.find("No space left on device") != std::string::npos ||
      said.find("Disk quota exceeded") != std::string::npos) {
    TemporaryDirectoryFull(said);
  }
  errno = error;
  Fatal({"sort failed (", HowItEnded(status), ")", said.empty() ? "" : ": ", said});
}

void CheckSortKeepsNulBytes() {
  Sorter sorter = StartSort();
  const bool written = WriteToChild(sorter.Input, SortProbe.data(), SortProbe.size());
  ::close(sorter.Input);
  const std::string sorted = ReadToEnd(sorter.Output);
  ::close(sorter.Output);
  FinishSort(sorter);  // a sort that failed says so first
  ::close(sorter.Errors);
  if (!written || sorted != SortProbeSorted) {
    Fatal(
        {"the sort on PATH does not keep lines whole past a NUL byte: unclist-compare needs GNU sort, "
         "or another that does"});
  }
}

}  // namespace unclist
