// Line splitter: bytes pushed in chunks of any size, lines out, split as unclist splits
// them.
//
// A line ends at LF, at CR LF or at a lone CR; a CR that ends one chunk and an LF that
// begins the next are one line end. NUL bytes are left out before the split (no name holds
// one) and counted, so a CR, NULs and an LF are one line end too. A line that lies whole in
// one chunk and holds no NUL is handed on as a view into that chunk; any other is gathered
// in the splitter's own buffer, which keeps its capacity, so a line of any length costs
// time and memory linear in its length and, once the buffer has grown to the longest line,
// no allocation. The source of the bytes is the caller's: a blocking read loop, or a poll
// loop that pushes whatever a non-blocking read gave.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace unclist {

struct LineSplitter {
  std::string Held;              // the bytes of the line not yet ended
  bool AfterCr = false;          // the last byte taken was a CR: an LF next is part of its line end
  std::uint64_t Lines = 0;       // lines handed on
  std::uint64_t NulBytes = 0;    // NUL bytes left out
  bool LastLineUnended = false;  // set by FinishBytes: the input's last line had no line end
};

inline bool IsLineByte(char c) noexcept { return c == '\n' || c == '\r' || c == '\0'; }

// The first LF, CR or NUL in [at, end), or end.
inline const char* FindLineByte(const char* at, const char* end) noexcept {
#if defined(__SSE2__)
  // A byte of at most 13 is a candidate: two operations a block instead of five. Bytes 1 to
  // 12 other than LF are rare in a listing (a tab, in the client's summary line), so a
  // candidate that is not a line byte is passed over by the byte loop below its block.
  const __m128i thirteen = _mm_set1_epi8('\r');
  const auto candidates = [&thirteen](const char* block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    return _mm_cmpeq_epi8(_mm_min_epu8(bytes, thirteen), bytes);
  };
  while (end - at >= 32) {
    const __m128i low = candidates(at);
    const __m128i high = candidates(at + 16);
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(low)) |
                  static_cast<unsigned>(_mm_movemask_epi8(high)) << 16U;
      do {
        const char* const hit = at + __builtin_ctz(mask);
        if (IsLineByte(*hit)) {
          return hit;
        }
        mask &= mask - 1;
      } while (mask != 0);
    }
    at += 32;
  }
#endif
  while (at != end && !IsLineByte(*at)) {
    ++at;
  }
  return at;
}

// After a CR: passes the NUL bytes at at, then the LF that ends the line with the CR, if
// one is there. Gives false, AfterCr set, when the bytes ran out first.
inline bool TakeRestOfCrEnd(LineSplitter& splitter, const char*& at, const char* end) noexcept {
  while (at != end && *at == '\0') {
    ++splitter.NulBytes;
    ++at;
  }
  if (at == end) {
    splitter.AfterCr = true;
    return false;
  }
  splitter.AfterCr = false;
  if (*at == '\n') {
    ++at;
  }
  return true;
}

// Splits bytes into lines; calls onLine(std::string_view line) for every line that ends in
// them, without its line end. The view lasts until onLine returns.
template <typename OnLine>
void PushBytes(LineSplitter& splitter, std::string_view bytes, OnLine&& onLine) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  if (splitter.AfterCr && !TakeRestOfCrEnd(splitter, at, end)) {
    return;
  }
  while (at != end) {
    const char* const stop = FindLineByte(at, end);
    if (stop == end) {
      splitter.Held.append(at, static_cast<std::size_t>(end - at));
      return;
    }
    if (*stop == '\0') {
      splitter.Held.append(at, static_cast<std::size_t>(stop - at));
      ++splitter.NulBytes;
      at = stop + 1;
      continue;
    }
    ++splitter.Lines;
    if (splitter.Held.empty()) {
      onLine(std::string_view(at, static_cast<std::size_t>(stop - at)));
    } else {
      splitter.Held.append(at, static_cast<std::size_t>(stop - at));
      onLine(std::string_view(splitter.Held));
      splitter.Held.clear();
    }
    at = stop + 1;
    if (*stop == '\r' && !TakeRestOfCrEnd(splitter, at, end)) {
      return;
    }
  }
}

// The end of the input: a last line without a line end is handed on as a line, and said
// in LastLineUnended.
template <typename OnLine>
void FinishBytes(LineSplitter& splitter, OnLine&& onLine) {
  splitter.AfterCr = false;
  splitter.LastLineUnended = !splitter.Held.empty();
  if (!splitter.Held.empty()) {
    ++splitter.Lines;
    onLine(std::string_view(splitter.Held));
    splitter.Held.clear();
  }
}

}  // namespace unclist
