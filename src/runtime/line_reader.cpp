#include "runtime/line_reader.h"

#include <cerrno>
#include <cstring>

#include "runtime/bytes.h"

namespace unclist {

LineReader StandardInput;

std::size_t ReadAgain(LineReader& reader, long result) noexcept {
  while (result == -EINTR) {
    result = SystemRead(reader.Descriptor, reader.Bytes + reader.Count, BlockSize);
  }
  if (result < 0) {
    PendingIoError = ErrnoToIoError(static_cast<int>(-result));
    return 0;
  }
  return static_cast<std::size_t>(result);
}

std::size_t StartAgainAtFront(LineReader& reader, std::size_t keep) noexcept {
  const std::size_t count = reader.Count - keep;
  if (count != 0) {
    std::memmove(reader.Bytes, reader.Bytes + keep, count);
  }
  reader.Count = count;
  return count;
}

namespace {

bool IsLineEndByte(char byte) noexcept { return byte == LineFeed || byte == CarriageReturn; }

// The position of the first CR or LF at or after from among the held bytes, or Count.
std::size_t NextLineEnd(const LineReader& reader, std::size_t from) noexcept {
  for (;;) {
    const auto candidate = static_cast<std::size_t>(NextLineEndCandidate(reader.Bytes + from) - reader.Bytes);
    if (IsLineEndByte(reader.Bytes[candidate])) {
      return candidate;
    }
    from = candidate + 1;  // another control byte, a tab say
  }
}

// The line being read: its bytes in the reader from Start to Stop, behind whatever of it
// has been gathered in Gathered already (nothing, unless the line grew too long to keep
// in the reader's bytes).
struct LineInProgress {
  std::size_t Start = 0;
  std::size_t Stop = 0;
  Text& Gathered;
};

// ReadBlock while a line is in progress and no unread byte is held: keeps the line's
// bytes (and a CR behind them) in front of the new ones, or, when they are too many for
// that, moves the line's text to Gathered first.
bool ReadOn(LineReader& reader, LineInProgress& line) {
  if (reader.Count - line.Start > LineReader::LongestHead) {
    Append(line.Gathered, reader.Bytes + line.Start, line.Stop - line.Start);
    line.Start = line.Stop;
  }
  const std::size_t length = line.Stop - line.Start;
  line.Start = ReadBlock(reader, line.Start);
  line.Stop = line.Start + length;
  return HoldsUnreadByte(reader);
}

// The text of the line in progress, whole.
std::string_view TextOf(const LineReader& reader, const LineInProgress& line) {
  if (line.Gathered.Length == 0) {
    return {reader.Bytes + line.Start, line.Stop - line.Start};
  }
  Append(line.Gathered, reader.Bytes + line.Start, line.Stop - line.Start);
  return View(line.Gathered);
}

// ReadLine's text step, for a line that began at Start and has no line end before from,
// with an unread byte held: every byte up to the first CR or LF, which stays unread, or up
// to the end of the input.
void TakeText(LineReader& reader, LineInProgress& line, std::size_t from) {
  for (;;) {
    const std::size_t end = NextLineEnd(reader, from);
    line.Stop = end;
    reader.Position = end;
    if (end != reader.Count || !ReadOn(reader, line)) {
      return;
    }
    from = reader.Position;
  }
}

// ReadLine's terminator step, by the rule of TakeTerminator, reading on where the held
// bytes do not decide: a CR that is the last byte held reads the next block, so that a
// CR LF split between two reads is one terminator. A byte that is neither CR nor LF is
// left alone: a read that delivered nothing in mid-line (end of input typed twice on a
// terminal, a file still growing) must not cost the next line its first byte.
void TakeTerminatorReadingOn(LineReader& reader, LineInProgress& line) {
  if (!HoldsUnreadByte(reader) && !ReadOn(reader, line)) {
    return;
  }
  const char first = reader.Bytes[reader.Position];
  if (!IsLineEndByte(first) || TakeTerminator(reader, reader.Position)) {
    return;
  }
  ++reader.Position;  // a lone CR, unless an LF comes first in the next block
  if (ReadOn(reader, line) && reader.Bytes[reader.Position] == LineFeed) {
    ++reader.Position;
  }
}

}  // namespace

std::string_view ReadLineAcrossBlocks(LineReader& reader, Text& line, std::size_t start, std::size_t from) {
  Clear(line);
  if (PendingIoError != 0) {
    return {};
  }
  LineInProgress progress{.Start = start, .Stop = reader.Position, .Gathered = line};
  if (HoldsUnreadByte(reader)) {
    TakeText(reader, progress, from);
  }
  if (PendingIoError == 0) {
    TakeTerminatorReadingOn(reader, progress);
  }
  return TextOf(reader, progress);
}

}  // namespace unclist
