// The line reader: standard input split into lines, part of the standard streams unit
// (standard_streams.h, which brings this header with it).
//
// Owns the reader's bytes, every read(2), and the splitting of input into lines at LF,
// CR LF or a lone CR. The common case (a line that lies in the bytes read, with the next
// block read behind them if the line runs on, and no failure pending), the read of a block
// among it, is inline; the rest is in line_reader.cpp.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/bit_scan.h"
#include "runtime/bytes.h"
#include "runtime/standard_streams.h"
#include "runtime/system_calls.h"
#include "runtime/text.h"

namespace unclist {

struct LineReader {
  // Blocks are read one after another into Bytes, each behind the bytes held before it, so
  // a line that runs on into the next block still lies in one piece. Only when the next
  // block would not fit does the head of the line being read move to the front; a line too
  // long for Bytes is gathered in a Text instead.
  static constexpr std::size_t Capacity = 16 * BlockSize;
  // The most of a line that is kept in Bytes while the next block is read behind it.
  static constexpr std::size_t LongestHead = Capacity - BlockSize;
  // Behind Capacity, room for the line-end scan to load a whole chunk past Count.
  static constexpr std::size_t Slack = 16;
  int Descriptor = 0;
  std::size_t Count = 0;     // end of the valid bytes in Bytes: Position <= Count <= Capacity
  std::size_t Position = 0;  // the next unread byte; none is held when Position == Count
  // Bytes[Count] and the byte behind it are always CRs: the first ends the line-end scan
  // where the held bytes end, and neither makes a CR LF or an LF with a byte before it, so
  // a CR LF or an LF that the scan finds is a whole terminator among the held bytes.
  alignas(16) char Bytes[Capacity + Slack] = {CarriageReturn, CarriageReturn};
};

extern LineReader StandardInput;  // descriptor 0: the listing

// Puts the two CRs behind the held bytes (see Bytes), which the reader keeps there
// whenever Count changes.
inline void MarkEndOfHeldBytes(LineReader& reader) noexcept {
  reader.Bytes[reader.Count] = CarriageReturn;
  reader.Bytes[reader.Count + 1] = CarriageReturn;
}

// ReadBlock's read(2) when the first call did not deliver: an interrupted call is issued
// again, and a failure leaves its code pending. Gives the bytes delivered, or 0.
[[gnu::noinline]] std::size_t ReadAgain(LineReader& reader, long result) noexcept;

// ReadBlock's start at the front: moves the bytes from keep to Count there; gives their
// number, the new Count.
[[gnu::noinline]] std::size_t StartAgainAtFront(LineReader& reader, std::size_t keep) noexcept;

// The one step that reads (read(2) here, and in ReadAgain when the first call does not
// deliver), made only when the caller has taken every held byte (whatever Position says
// then): asks for BlockSize bytes behind the held ones and gives the end of the input at
// this moment (no bytes), or a pending failure code. Only an interrupted call is issued
// again. The bytes from keep to Count (the head of the line being read, at most
// LongestHead of them; none when keep == Count) are kept, in front of the new ones;
// returns where they start now. Position is the first new byte afterwards, so bytes were
// delivered when Position < Count. Inline, as the loop reads about once in three lines;
// the retry and the move to the front are out of line.
[[gnu::always_inline]] inline std::size_t ReadBlock(LineReader& reader, std::size_t keep) noexcept {
  // A block that would not fit behind the held bytes, or nothing to keep, starts again at
  // the front, with the head of the line moved there.
  std::size_t count = reader.Count;
  if (count + BlockSize > LineReader::Capacity || keep == count) {
    count = StartAgainAtFront(reader, keep);
    keep = 0;
  }
  const long result = SystemRead(reader.Descriptor, reader.Bytes + count, BlockSize);
  const std::size_t delivered = result > 0 ? static_cast<std::size_t>(result) : ReadAgain(reader, result);
  reader.Position = count;
  reader.Count = count + delivered;
  MarkEndOfHeldBytes(reader);
  return keep;
}

inline bool HoldsUnreadByte(const LineReader& reader) noexcept { return reader.Position < reader.Count; }

// True when the input is used up, or when a failure is pending. Reads a block only when no
// unread byte is held; the block stays for ReadLine.
inline bool AtEndOfInput(LineReader& reader) noexcept {
  if (PendingIoError != 0) {
    return true;
  }
  if (HoldsUnreadByte(reader)) {
    return false;
  }
  ReadBlock(reader, reader.Count);  // no line is being read: nothing to keep
  return !HoldsUnreadByte(reader);
}

// The byte above the line-end candidates of the SSE2 scan, all of which lie below it.
inline constexpr unsigned char AboveLineEndCandidates = 0x0E;
static_assert(static_cast<unsigned char>(LineFeed) < AboveLineEndCandidates &&
              static_cast<unsigned char>(CarriageReturn) < AboveLineEndCandidates);

// Candidates for line ends among the 16 bytes from bytes on: bit i is set when byte i may
// be a CR or LF, and is set for every CR and LF. With SSE2 the candidates are the bytes
// below 0x0E, CR the highest of them: an unsigned add that saturates carries exactly the
// bytes from 0x0E up to 0x80 or more, so one add and the sign bits find CR and LF together,
// and the other control bytes among them (a tab or a NUL, say) are passed over by its
// callers.
inline unsigned LineEndCandidatesIn16(const char* bytes) noexcept {
#if defined(__SSE2__)
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  constexpr auto Lift = static_cast<char>(0x80 - AboveLineEndCandidates);
  const auto lifted = static_cast<unsigned>(_mm_movemask_epi8(_mm_adds_epu8(chunk, _mm_set1_epi8(Lift))));
  return lifted ^ 0xFFFFU;
#else
  unsigned ends = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes in a 64-bit word: a byte equal to the terminator is zero after the
    // exclusive or; zeroBytes sets the high bit of exactly those bytes, and the multiply
    // gathers the eight high bits, byte k's into bit k of the top byte.
    constexpr std::uint64_t Ones = 0x0101010101010101U;
    constexpr std::uint64_t Lows = 0x7F7F7F7F7F7F7F7FU;
    constexpr std::uint64_t Gather = 0x0102040810204080U;
    const auto zeroBytes = [](std::uint64_t value) { return ~(((value & Lows) + Lows) | value | Lows); };
    for (unsigned at = 0; at < 16; at += 8) {
      std::uint64_t value = 0;
      std::memcpy(&value, bytes + at, sizeof value);
      const std::uint64_t marks =
          zeroBytes(value ^ (Ones * LineFeed)) | zeroBytes(value ^ (Ones * CarriageReturn));
      ends |= static_cast<unsigned>(((marks >> 7U) * Gather) >> 56U) << at;
    }
  } else {
    for (unsigned at = 0; at < 16; ++at) {
      if (bytes[at] == LineFeed || bytes[at] == CarriageReturn) {
        ends |= 1U << at;
      }
    }
  }
  return ends;
#endif
}

// The first line-end candidate (LineEndCandidatesIn16) at or after at among a reader's
// held bytes, or its Bytes + Count. Each byte is looked at once, 16 at a time; the CR kept
// at Count stops the scan. Eight chunks are written out in each step, so that the step's
// own cost, the move of at and the jump back, is paid once for eight (a listing's line
// takes about five); written as a loop over the chunks, or as a fold, the eight exits are
// merged by GCC into one that adds the chunk's offset, which costs that back.
inline const char* NextLineEndCandidate(const char* at) noexcept {
  constexpr std::size_t Step = std::size_t{8} * 16;
  for (;; at += Step) {
    unsigned candidates = LineEndCandidatesIn16(at);
    if (candidates != 0) {
      return at + LowestSetBit(candidates);
    }
    candidates = LineEndCandidatesIn16(at + 16);
    if (candidates != 0) {
      return at + 16 + LowestSetBit(candidates);
    }
    candidates = LineEndCandidatesIn16(at + 32);
    if (candidates != 0) {
      return at + 32 + LowestSetBit(candidates);
    }
    candidates = LineEndCandidatesIn16(at + 48);
    if (candidates != 0) {
      return at + 48 + LowestSetBit(candidates);
    }
    candidates = LineEndCandidatesIn16(at + 64);
    if (candidates != 0) {
      return at + 64 + LowestSetBit(candidates);
    }
    candidates = LineEndCandidatesIn16(at + 80);
    if (candidates != 0) {
      return at + 80 + LowestSetBit(candidates);
    }
    candidates = LineEndCandidatesIn16(at + 96);
    if (candidates != 0) {
      return at + 96 + LowestSetBit(candidates);
    }
    candidates = LineEndCandidatesIn16(at + 112);
    if (candidates != 0) {
      return at + 112 + LowestSetBit(candidates);
    }
  }
}

// The two bytes from bytes on, as one value to compare with CrLf.
inline std::uint16_t TwoBytes(const char* bytes) noexcept {
  std::uint16_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}
inline constexpr std::uint16_t CrLf = std::endian::native == std::endian::little
                                          ? static_cast<std::uint16_t>((LineFeed << 8U) | CarriageReturn)
                                          : static_cast<std::uint16_t>((CarriageReturn << 8U) | LineFeed);

// The line-end rule, for both paths of ReadLine: the terminator that begins at end, a CR
// or an LF among the held bytes (end < Count), is an LF, a CR LF or a lone CR. Takes it and
// gives true when the held bytes decide which: all but a CR that is the last byte held,
// whose LF may come with the next block.
inline bool TakeTerminator(LineReader& reader, std::size_t end) noexcept {
  const char* const bytes = reader.Bytes;
  if (bytes[end] == LineFeed) {
    reader.Position = end + 1;
    return true;
  }
  if (end + 1 == reader.Count) {
    return false;
  }
  reader.Position = bytes[end + 1] == LineFeed ? end + 2 : end + 1;
  return true;
}

// ReadLine for every line that its common case does not cover: a CR that is the last byte
// held, a line too long to keep in the reader's bytes, a line whose text met the end of
// the input (no unread byte is held then), or a pending failure. The line begins at start
// and has no line end before from.
std::string_view ReadLineAcrossBlocks(LineReader& reader, Text& line, std::size_t start, std::size_t from);

// The next line's text, without its terminator (LF, CR LF or a lone CR); the terminator
// is consumed. A line that lies in the reader's bytes is given where it lies, one that runs
// on into the next block included, since that block is read behind it; a line too long
// for them is gathered in line, whatever its length. The text stays valid until the next
// operation on reader or line. Always inline, as the loop runs it for every line.
[[gnu::always_inline]] inline std::string_view ReadLine(LineReader& reader, Text& line) {
  const char* const bytes = reader.Bytes;
  std::size_t start = reader.Position;
  const char* from = bytes + start;
  while (__builtin_expect(PendingIoError, 0) == 0) {  // laid out for the common case, no failure
    const char* const terminator = NextLineEndCandidate(from);
    const char* const text = bytes + start;
    const auto length = static_cast<std::size_t>(terminator - text);
    // The common terminators first, which the CRs kept at Count leave whole (see Bytes).
    if (TwoBytes(terminator) == CrLf) {
      reader.Position = start + length + 2;
      return {text, length};
    }
    if (*terminator == LineFeed) {
      reader.Position = start + length + 1;
      return {text, length};
    }
    from = terminator;
    if (*terminator != CarriageReturn) {
      ++from;  // another control byte, a tab say
      continue;
    }
    const std::size_t end = start + length;
    if (end != reader.Count) {
      if (TakeTerminator(reader, end)) {
        return {text, length};
      }
      break;
    }
    if (length > LineReader::LongestHead) {  // the line holds every byte from start on
      break;
    }
    // The line runs on: every held byte is taken (ReadBlock, which makes the new bytes the
    // unread ones, needs no Position), and the next block is read behind them.
    start = ReadBlock(reader, start);
    from = bytes + start + length;
    if (!HoldsUnreadByte(reader)) {
      break;
    }
  }
  return ReadLineAcrossBlocks(reader, line, start, static_cast<std::size_t>(from - bytes));
}

}  // namespace unclist
