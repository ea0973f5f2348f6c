// The command kit's children: a group of their own, the stop signals at their defaults,
// and a child that went away seen as EPIPE by the writer, not as its death by SIGPIPE.
#include "command/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace unclist {
namespace {

TEST(StartChild, RunsInAGroupOfItsOwnWithTheStopSignalsAtTheirDefaults) {
  // The command ignores SIGINT and blocks SIGTERM; the child must have neither.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &previous), 0);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t mask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &mask), 0);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The child reports its process group, its pid, and its ignored and blocked signals
  // (from /proc). grep reads them of itself, having replaced the shell (exec): the shell's
  // own would show the signals it blocks while it starts grep.
  const char* const argv[] = {
      "sh", "-c", "echo $(cut -d ' ' -f 5 /proc/$$/stat) $$; exec grep -E '^Sig(Ign|Blk)' /proc/self/status",
      nullptr};
  const pid_t child = StartChild(argv, environ, -1, ends[1], -1);
  ::close(ends[1]);
  ASSERT_GT(child, 0);
  std::string said;
  char block[512];
  for (ssize_t got = 0; (got = ::read(ends[0], block, sizeof block)) > 0;) {
    said.append(block, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  const int status = WaitChild(child);
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(SIGINT, &previous, nullptr);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  const std::string pid = std::to_string(child);
  EXPECT_EQ(said.substr(0, said.find('\n')), pid + " " + pid) << said;
  // SIGINT is bit 2 (value 0x2), SIGTERM bit 15 (0x4000) of the hexadecimal masks.
  const std::size_t ignored = said.find("SigIgn:");
  const std::size_t blocked = said.find("SigBlk:");
  ASSERT_NE(ignored, std::string::npos) << said;
  ASSERT_NE(blocked, std::string::npos) << said;
  const unsigned long long ignored_mask = std::stoull(said.substr(ignored + 7), nullptr, 16);
  const unsigned long long blocked_mask = std::stoull(said.substr(blocked + 7), nullptr, 16);
  EXPECT_EQ(ignored_mask & (1ULL << (SIGINT - 1)), 0U) << said;
  EXPECT_EQ(blocked_mask & (1ULL << (SIGTERM - 1)), 0U) << said;
}

TEST(StartChild, AProgramNotFoundIsAFailedStart) {
  const char* const argv[] = {"unclist-no-such-program", nullptr};
  errno = 0;
  EXPECT_EQ(StartChild(argv, environ, -1, -1, -1), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(WriteToChild, AChildThatWentAwayIsEpipeAndNoSignal) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const char* const argv[] = {"true", nullptr};
  const pid_t child = StartChild(argv, environ, ends[0], -1, -1);
  ASSERT_GT(child, 0);
  ::close(ends[0]);
  (void)WaitChild(child);
  // SIGPIPE at its default would end this test's process: it must not be raised.
  const std::string data(1 << 16, 'x');
  errno = 0;
  EXPECT_FALSE(WriteToChild(ends[1], data.data(), data.size()));
  EXPECT_EQ(errno, EPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(::sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  ::close(ends[1]);
}

}  // namespace
}  // namespace unclist
