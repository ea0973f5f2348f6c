#include "runtime/standard_streams.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/exit_codes.h"

namespace {

// Scripted results for write(2) on one descriptor. The runtime linked into the test
// executable makes its calls through the C library, and the executable's own write()
// takes the place of the C library's; every call that is not scripted goes to the system.
struct WriteScript {
  int Descriptor = -1;
  int Calls = 0;
  int FailingCall = -1;  // this call fails with FailingErrno
  int FailingErrno = EIO;
  int ShortCall = -1;  // this call writes one byte less than asked
  int ZeroCall = -1;   // this call writes nothing and returns 0
};
WriteScript Script;

}  // namespace

extern "C" ssize_t write(int descriptor, const void* bytes, std::size_t count) {
  if (descriptor == Script.Descriptor) {
    const int call = Script.Calls++;
    if (call == Script.FailingCall) {
      errno = Script.FailingErrno;
      return -1;
    }
    if (call == Script.ZeroCall) {
      return 0;
    }
    if (call == Script.ShortCall && count > 0) {
      --count;
    }
  }
  return syscall(SYS_write, descriptor, bytes, count);
}

namespace unclist {
namespace {

// A socket pair of packets: every write(2) arrives as one message and every read(2)
// returns one, so a test decides exactly which bytes each block holds, and sees
// exactly what each write carried. An empty message reads as "no input right now".
struct PacketPair {
  int Near = -1;
  int Far = -1;
  PacketPair() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    Near = ends[0];
    Far = ends[1];
  }
  ~PacketPair() {
    if (Near >= 0) close(Near);
    if (Far >= 0) close(Far);
  }
  void CloseFar() {
    close(Far);
    Far = -1;
  }
};

std::vector<std::string> ReadLines(const std::vector<std::string>& blocks) {
  PacketPair pair;
  std::thread feeder([&] {
    for (const std::string& block : blocks) {
      EXPECT_EQ(::write(pair.Far, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
    pair.CloseFar();
  });
  PendingIoError = 0;
  LineReader reader;
  reader.Descriptor = pair.Near;
  Text line;
  std::vector<std::string> lines;
  while (!AtEndOfInput(reader)) {
    lines.emplace_back(ReadLine(reader, line));
  }
  EXPECT_EQ(PendingIoError, 0);
  feeder.join();
  return lines;
}

// Blocks of at most 256 bytes, as a file of this content would be read.
std::vector<std::string> Blocks(const std::string& content) {
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < content.size(); at += BlockSize) {
    blocks.push_back(content.substr(at, BlockSize));
  }
  return blocks;
}

struct ReadCase {
  const char* Label;
  std::vector<std::string> Blocks;
  std::vector<std::string> Lines;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.Label; }

class LineReaderTest : public testing::TestWithParam<ReadCase> {};

TEST_P(LineReaderTest, DeliversLines) { EXPECT_EQ(ReadLines(GetParam().Blocks), GetParam().Lines); }

const std::string X255(255, 'x');
const std::string X256(256, 'y');
const std::string X257(257, 'z');
const std::string X100000(100000, 'w');
// The control bytes other than CR and LF that the line-end scan also stops at.
const std::string Controls = std::string("\t\v\f\b\x0E\x0F\x01\0", 8);

const ReadCase ReadCases[] = {
    {"Empty", {}, {}},
    {"NoTerminator", {"a"}, {"a"}},
    {"Lf", {"a\n"}, {"a"}},
    {"LfLf", {"a\n\n"}, {"a", ""}},
    {"CrLf", {"a\r\nb\r\n"}, {"a", "b"}},
    {"LoneCr", {"a\rb"}, {"a", "b"}},
    {"LfCr", {"a\n\rb"}, {"a", "", "b"}},
    {"CrCrLf", {"a\r\r\nb"}, {"a", "", "b"}},
    {"CrLfSplitAcrossBlocks", {X255 + "\r", "\nb"}, {X255, "b"}},
    {"CrLastByteOfInput", {"a\r"}, {"a"}},
    {"CrEndsBlockThenNextLine", {"a\r", "b\n"}, {"a", "b"}},
    {"Line255", Blocks(X255 + "\n" + "n\n"), {X255, "n"}},
    {"Line256", Blocks(X256 + "\n" + "n\n"), {X256, "n"}},
    {"Line257", Blocks(X257 + "\r\n" + "n\r\n"), {X257, "n"}},
    {"Line100000", Blocks(X100000 + "\r\n" + "n"), {X100000, "n"}},
    {"Dribbled", {"a", "b", "\r", "\n", "c", "\r", "d"}, {"ab", "c", "d"}},
    // 0x1A is written as \032 so that the next byte is not read as a hex digit.
    {"NulAndSubInside", {std::string("a\0b\032c\n", 6)}, {std::string("a\0b\032c", 5)}},
    {"NulAndSubAtStart", {std::string("\x1A\n\0z\n", 5)}, {"\x1A", std::string("\0z", 2)}},
    // The scan takes the control bytes below 0x0E together with CR and LF; only CR and LF
    // end a line, wherever the others stand in the held bytes.
    {"ControlBytesInside", {"a" + Controls + "c\r\nd"}, {"a" + Controls + "c", "d"}},
    {"TabBeforeCrSplitAcrossBlocks",
     {std::string(254, 'x') + "\t\r", "\nb"},
     {std::string(254, 'x') + "\t", "b"}},
    {"TabLastByteHeld", {"ab\t", "cd\n"}, {"ab\tcd"}},
    // A read that delivers nothing in mid-line ends the line; the bytes after it begin
    // the next line whole.
    {"EmptyReadInMidLine", {"ab", "", "cd\n"}, {"ab", "cd"}},
    {"EmptyReadAfterCr", {"ab\r", "", "cd\n"}, {"ab", "cd"}},
};

INSTANTIATE_TEST_SUITE_P(Inputs, LineReaderTest, testing::ValuesIn(ReadCases),
                         [](const testing::TestParamInfo<ReadCase>& param) { return param.param.Label; });

TEST(LineReader, FailedReadIsPendingAndEndsTheInput) {
  PendingIoError = 0;
  LineReader reader;
  reader.Descriptor = -1;
  EXPECT_TRUE(AtEndOfInput(reader));
  EXPECT_EQ(PendingIoError, 6);
  // Idle while the failure is pending: nothing is read, the line is empty.
  Text line;
  Append(line, "old", 3);
  EXPECT_EQ(ReadLine(reader, line), "");
  PendingIoError = 0;
}

// Every message the writer's descriptor received, in order.
std::vector<std::string> Received(PacketPair& pair) {
  shutdown(pair.Near, SHUT_WR);
  std::vector<std::string> messages;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(pair.Far, buffer, sizeof buffer);
    if (count <= 0) break;
    messages.emplace_back(buffer, static_cast<std::size_t>(count));
  }
  return messages;
}

struct WriteRun {
  std::vector<std::string> Messages;
  std::uint16_t Pending;
};

// What a writer on a packet pair sends, its write(2) calls scripted, while write runs.
WriteRun Capture(WriteScript script, const std::function<void(LineWriter&)>& write) {
  PacketPair pair;
  PendingIoError = 0;
  LineWriter writer;
  writer.Descriptor = pair.Near;
  script.Descriptor = pair.Near;
  Script = script;
  write(writer);
  Script = {};
  WriteRun run{Received(pair), PendingIoError};
  PendingIoError = 0;
  return run;
}

WriteRun WriteLines(std::initializer_list<std::initializer_list<std::string_view>> lines) {
  return Capture({}, [lines](LineWriter& writer) {
    for (const auto& pieces : lines) {
      WriteLine(writer, pieces);
    }
  });
}

TEST(LineWriter, LineLeavesInWritesOf256BytesWithItsLfInTheLast) {
  const std::string a255(255, 'a');
  const std::string b256(256, 'b');
  const std::string c600(600, 'c');
  const WriteRun run = WriteLines({{a255}, {b256}, {}, {c600}});
  const std::vector<std::string> expected = {
      a255 + "\n", b256, "\n", "\n", c600.substr(0, 256), c600.substr(256, 256), c600.substr(512) + "\n"};
  EXPECT_EQ(run.Messages, expected);
  EXPECT_EQ(run.Pending, 0);
}

TEST(LineWriter, PiecesAreJoinedWithoutWritesBetweenThem) {
  const std::string long200(200, 'n');
  const WriteRun run = WriteLines({{"\\\\srv\\data", "\\dir", "\\", "q1.txt", "|", "2048"},
                                   {"", "", "\\", long200, "|", std::string(60, '9')}});
  const std::vector<std::string> expected = {"\\\\srv\\data\\dir\\q1.txt|2048\n",
                                             std::string("\\") + long200 + "|" + std::string(54, '9'),
                                             std::string(6, '9') + "\n"};
  EXPECT_EQ(run.Messages, expected);
}

struct WriteFailureCase {
  const char* Label;
  WriteScript Script;
  std::vector<std::string> Lines;  // each written as a line of one piece
  std::vector<std::string> Messages;
  std::uint16_t Pending;
};

// What a write(2) that fails, is interrupted, takes part of a piece or takes nothing
// leaves on the descriptor and pending.
TEST(LineWriter, FailingWritesLeaveTheirBytesAndThePendingError) {
  const std::string c600(600, 'c');
  const std::vector<WriteFailureCase> cases = {
      {"an interrupted write is issued again",
       {.FailingCall = 0, .FailingErrno = EINTR},
       {"a", "b"},
       {"a\n", "b\n"},
       0},
      {"a failed write is pending and later lines are idle",
       {.FailingCall = 0},
       {"a", "b"},
       {},
       ErrorIoFailed},
      // A write that takes part of a piece (a terminal stopped and continued, a signal) has
      // not failed: the rest follows in a write of its own, and nothing is lost or doubled.
      {"a short write is followed by the rest", {.ShortCall = 0}, {"abc", "d"}, {"abc", "\n", "d\n"}, 0},
      {"a write that takes nothing is a failure", {.ZeroCall = 0}, {"abc", "d"}, {}, ErrorIoFailed},
      // The second of three pieces fails: the third must not follow the gap.
      {"the rest of a line is dropped after a failed piece",
       {.FailingCall = 1},
       {c600},
       {c600.substr(0, 256)},
       ErrorIoFailed},
  };
  for (const WriteFailureCase& example : cases) {
    SCOPED_TRACE(example.Label);
    const WriteRun run = Capture(example.Script, [&example](LineWriter& writer) {
      for (const std::string& line : example.Lines) {
        WriteLine(writer, {line});
      }
    });
    EXPECT_EQ(run.Messages, example.Messages);
    EXPECT_EQ(run.Pending, example.Pending);
  }
}

// Every errno that has a code of its own, and two that have none and stay themselves.
TEST(ErrnoToIoError, MapsEveryErrnoToItsCode) {
  struct Case {
    int Errno;
    std::uint16_t Code;
  };
  const Case cases[] = {
      {ENOENT, ErrorFileNotFound},
      {ENAMETOOLONG, ErrorPathTooLong},
      {ENFILE, ErrorTooManyOpenFiles},
      {EMFILE, ErrorTooManyOpenFiles},
      {EACCES, ErrorAccessDenied},
      {EEXIST, ErrorAccessDenied},
      {EISDIR, ErrorAccessDenied},
      {EROFS, ErrorAccessDenied},
      {ENOTEMPTY, ErrorAccessDenied},
      {EBADF, ErrorInvalidHandle},
      {EIO, ErrorIoFailed},
      {EAGAIN, ErrorIoFailed},
      {ENOSPC, ErrorIoFailed},
      {EPIPE, ErrorIoFailed},
      {ENOMEM, ErrorBadBuffer},
      {EFAULT, ErrorBadBuffer},
      {EINVAL, ErrorInvalidArgument},
      {ENOTCONN, ENOTCONN},
      {EOVERFLOW, EOVERFLOW},
  };
  for (const Case& example : cases) {
    EXPECT_EQ(ErrnoToIoError(example.Errno), example.Code) << "errno " << example.Errno;
  }
}

}  // namespace
}  // namespace unclist
