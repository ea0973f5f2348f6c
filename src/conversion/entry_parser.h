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

// How many of the bits below bit top of mask are set, counting down from bit top - 1 to
// the first clear one; top is 1 to ParseWindow, so the shift leaves a clear bit at the
// bottom and the count needs no case for all bits set.
inline unsigned RunBelow(unsigned mask, unsigned top) noexcept {
  static_assert(ParseWindow < 32);
  return static_cast<unsigned>(__builtin_clz(~(mask << (32U - top))));
}

// SkipSpacesLeft for the gap that pads a name to its column, which is mostly shorter than
// ParseWindow: the ParseWindow bytes before end at once, then eight at a time.
inline const char* SkipGapLeft(const char* first, const char* end) noexcept {
  if (static_cast<std::size_t>(end - first) < ParseWindow) {
    return SkipSpacesLeft(first, end);
  }
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - ParseWindow));
  const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Space))));
  const unsigned gap = RunBelow(spaces, ParseWindow);
  return gap < ParseWindow ? end - gap : SkipSpacesLeft(first, end - ParseWindow);
}

// The scans on the last ParseWindow bytes of the entry text [first, last) at once, where
// the size, its gap and the attribute word lie in the listing's layout: one mask per kind
// of byte, and each scan is a run of set bits counted from the top. Gives false, having
// set nothing, when a run reaches the window's start and may go on before it.
inline bool ScanWindow(const char* first, const char* last, ParsedEntry& entry) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - ParseWindow));
  // Bytes from 0x80 on are negative here, so below FirstDigit: not digits.
  const __m128i notDigit = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(FirstDigit)),
                                        _mm_cmpgt_epi8(bytes, _mm_set1_epi8(LastDigit)));
  const auto digits = static_cast<unsigned>(~_mm_movemask_epi8(notDigit)) & 0xFFFFU;
  const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Space))));
  const auto marks =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(DirectoryMark))));
  unsigned top = ParseWindow;
  const unsigned size = RunBelow(digits, top);
  if (size == top) {
    return false;
  }
  top -= size;
  const unsigned gap = RunBelow(spaces, top);
  if (gap == top) {
    return false;
  }
  top -= gap;
  const unsigned attribute = RunBelow(~spaces, top);
  if (attribute == top) {
    return false;
  }
  top -= attribute;
  const char* const attributeStart = last - ParseWindow + top;
  entry.SizeText = {last - size, size};
  entry.AttributeText = {attributeStart, attribute};
  entry.IsDirectory = (marks >> top & ((1U << attribute) - 1U)) != 0;
  const char* const nameEnd = SkipGapLeft(first, attributeStart);
  entry.EntryName = {first, static_cast<std::size_t>(nameEnd - first)};
  return true;
}
#endif

// A line of LeadingFieldWidth + TrailingFieldWidth bytes or fewer has no entry text; it
// names no entry and gives HasNoEntryText, with every text empty.
inline ParsedEntry ParseEntryLine(std::string_view line) noexcept {
  ParsedEntry entry;
  if (line.size() <= LeadingFieldWidth + TrailingFieldWidth) {
    entry.HasNoEntryText = true;
    return entry;
  }
  // The entry text is [first, last); no scan moves left of first.
  const char* const first = line.data() + LeadingFieldWidth;
  const char* const last = line.data() + line.size() - TrailingFieldWidth;
#if defined(__SSE2__)
  if (static_cast<std::size_t>(last - first) >= ParseWindow && ScanWindow(first, last, entry)) {
    return entry;
  }
#endif
  return ScanFromTheRight(first, last);
}

}  // namespace unclist
