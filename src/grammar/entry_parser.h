// Entry line parser: splits one entry line of a listing into name, attribute word and size.
//
// An entry line is a 2-byte leading field, the entry text, and a 26-byte trailing field;
// both fields are dropped unread. The entry text is split by four scans from the right:
// the size digits, a gap of spaces, the attribute word, another gap; what is left is the
// name. The parser checks nothing against the expected layout, converts nothing and never
// fails: every line gives a result, made of views into the line it was given. The common
// case, where the size, its gap and the attribute word lie in the last 16 bytes of the
// entry text, is inline, so that the loop's call costs nothing; the scans byte by byte
// are in the .cpp.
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

namespace unclist {

inline constexpr std::size_t LeadingFieldWidth = 2;
inline constexpr std::size_t TrailingFieldWidth = 26;

struct ParsedEntry {
  std::string_view EntryName;      // everything left of the attribute word and its gap
  std::string_view AttributeText;  // the run of non-spaces left of the size
  std::string_view SizeText;       // the run of digits that ends the entry text
  bool IsDirectory = false;        // AttributeText holds a capital D
  bool HasNoEntryText = false;     // the line is too short to hold any entry text
};

// The scans as the steps describe them, one byte at a time, over the entry text
// [first, last): the size digits, a gap, the attribute word, a gap.
ParsedEntry ScanFromTheRight(const char* first, const char* last) noexcept;

// The start of the run of spaces that ends at end, going no further left than first.
// The gap before the attribute word pads names to a column, so it is passed eight bytes
// at a time: the bytes of a word that are not spaces are the non-zero bytes after the
// exclusive or, and the last byte of the text is the word's most significant.
inline const char* SkipSpacesLeft(const char* first, const char* end) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Spaces = 0x0101010101010101U * static_cast<unsigned char>(Space);
    while (end - first >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, end - 8, sizeof word);
      const std::uint64_t others = word ^ Spaces;
      if (others != 0) {
        return end - __builtin_clzll(others) / 8;  // others != 0
      }
      end -= 8;
    }
  }
  while (end != first && end[-1] == Space) {
    --end;
  }
  return end;
}

#if defined(__SSE2__)
inline constexpr std::size_t ParseWindow = 16;

// The bits of a window's mask below bit count.
inline unsigned BitsBelow(unsigned count) noexcept { return (1U << count) - 1U; }

// The index of the highest set bit of mask, which is not 0.
inline unsigned HighestBit(unsigned mask) noexcept {
  return static_cast<unsigned>(std::bit_width(mask)) - 1U;
}

// The nonspaces among the ParseWindow bytes from bytes on, bit i for byte i.
inline unsigned NonSpacesIn(const char* bytes) noexcept {
  const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, _mm_set1_epi8(Space)))) ^
         BitsBelow(ParseWindow);
}

// SkipSpacesLeft for the gap that pads a name to its column, where it runs on before a
// window of the entry text [first, ...), which holds ParseWindow bytes at least:
// ParseWindow bytes at a time. Once fewer are left before the gap, the last step looks at
// the text's first ParseWindow bytes as they are, since those from end on are spaces it
// has passed; only a gap that begins within them masks the bytes from end on.
inline const char* SkipGapLeft(const char* first, const char* end) noexcept {
  const char* const secondWindow = first + ParseWindow;
  unsigned nonSpaces = 0;
  if (end >= secondWindow) {
    do {
      nonSpaces = NonSpacesIn(end - ParseWindow);
      if (nonSpaces != 0) {
        return end - ParseWindow + HighestBit(nonSpaces) + 1;
      }
      end -= ParseWindow;
    } while (end >= secondWindow);
    nonSpaces = NonSpacesIn(first);
  } else {
    nonSpaces = NonSpacesIn(first) & BitsBelow(static_cast<unsigned>(end - first));
  }
  return nonSpaces != 0 ? first + HighestBit(nonSpaces) + 1 : first;
}

// The bits of mask from its lowest set bit up, which are all set where mask's lowest set
// bit is; none when mask is 0.
inline unsigned FromLowestBitUp(unsigned mask) noexcept { return mask | (0U - mask); }

// The scans on the last ParseWindow bytes of the entry text [first, last) at once, where
// the size, its gaps and the attribute word lie in the listing's layout. The window is
// turned round, so that bit i of each mask is the i-th byte counted back from last, and a
// scan from the right is a count of trailing bits: each run ends at the lowest byte of
// another kind at or above where it starts. Gives false, having set nothing, when a run
// reaches the window's start and may go on before it; a gap before the attribute word
// that does goes on in the window before.
inline bool ScanWindow(const char* first, const char* last, ParsedEntry& entry) noexcept {
  const char* const window = last - ParseWindow;
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
  // Byte order reversed: the four words, the halves of each, then the bytes of each half.
  bytes = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(0, 1, 2, 3));
  bytes = _mm_shufflehi_epi16(_mm_shufflelo_epi16(bytes, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
  bytes = _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
  // Moved down by FirstDigit, the digits are the bytes below 10; an unsigned add of
  // 0x80 - 10 that saturates takes exactly the others to 0x80 or more, their sign bit.
  const __m128i moved = _mm_sub_epi8(bytes, _mm_set1_epi8(FirstDigit));
  const auto notDigits = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_adds_epu8(moved, _mm_set1_epi8(static_cast<char>(0x80 - 10)))));
  const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Space))));
  const auto marks =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(DirectoryMark))));
  const unsigned nonSpaces = spaces ^ BitsBelow(ParseWindow);
  // Each step keeps the bits from the lowest of the last one up: the bytes not yet passed.
  // A window of digits alone leaves no bit here, and so gives false.
  const unsigned beforeSize = FromLowestBitUp(notDigits);
  const unsigned gap = nonSpaces & beforeSize;  // lowest: the attribute's end
  if (gap == 0) {
    return false;
  }
  const unsigned fromAttribute = FromLowestBitUp(gap);
  const unsigned afterAttribute = spaces & fromAttribute;  // lowest: the byte before it
  if (afterAttribute == 0) {
    return false;
  }
  const unsigned beforeAttribute = FromLowestBitUp(afterAttribute);
  const std::size_t size = LowestSetBit(notDigits);
  if (size >= ParseWindow) {
    __builtin_unreachable();  // notDigits has a bit set: the size lies in the window
  }
  const std::size_t attributeEnd = LowestSetBit(gap);
  const std::size_t attributeStart = LowestSetBit(afterAttribute);
  entry.SizeText = {last - size, size};
  entry.AttributeText = {last - attributeStart, attributeStart - attributeEnd};
  // The attribute word's bytes: from its end up, short of the gap before it.
  entry.IsDirectory = (marks & (fromAttribute ^ beforeAttribute)) != 0;
  const unsigned name = nonSpaces & beforeAttribute;  // lowest: the name's last byte
  const char* const nameEnd = name != 0 ? last - LowestSetBit(name) : SkipGapLeft(first, window);
  entry.EntryName = {first, static_cast<std::size_t>(nameEnd - first)};
  return true;
}
#endif

// ParseEntryLine's common case, for a loop that keeps the result in registers: parses
// line into entry and gives true when the line has entry text whose size, gap and attribute
// word lie in its last ParseWindow bytes; gives false, having set nothing, for every other
// line, which ParseEntryLine parses.
inline bool ParseEntryLineInWindow(std::string_view line, ParsedEntry& entry) noexcept {
#if defined(__SSE2__)
  if (line.size() < LeadingFieldWidth + ParseWindow + TrailingFieldWidth) {
    return false;
  }
  return ScanWindow(line.data() + LeadingFieldWidth, line.data() + line.size() - TrailingFieldWidth, entry);
#else
  static_cast<void>(line);
  static_cast<void>(entry);
  return false;
#endif
}

// Whether line is long enough to hold entry text: more than its two fields. A shorter
// line names no entry.
inline bool HoldsEntryText(std::string_view line) noexcept {
  return line.size() > LeadingFieldWidth + TrailingFieldWidth;
}

// A line that holds no entry text gives HasNoEntryText, with every text empty.
inline ParsedEntry ParseEntryLine(std::string_view line) noexcept {
  ParsedEntry entry;
  if (ParseEntryLineInWindow(line, entry)) {
    return entry;
  }
  if (!HoldsEntryText(line)) {
    entry.HasNoEntryText = true;
    return entry;
  }
  // The entry text is [first, last); no scan moves left of first.
  return ScanFromTheRight(line.data() + LeadingFieldWidth, line.data() + line.size() - TrailingFieldWidth);
}

}  // namespace unclist
