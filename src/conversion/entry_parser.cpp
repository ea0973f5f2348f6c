#include "conversion/entry_parser.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

namespace unclist {
namespace {

// The only bytes with a meaning here. A tab, like every byte but 0x20, is a non-space.
constexpr char Space = ' ';
constexpr char DirectoryMark = 'D';

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The start of the run of spaces that ends at end, going no further left than first.
// The gap before the attribute word pads names to a column, so it is passed eight bytes
// at a time: the bytes of a word that are not spaces are the non-zero bytes after the
// exclusive or, and the last byte of the text is the word's most significant.
const char* SkipSpacesLeft(const char* first, const char* end) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Spaces = 0x2020202020202020U;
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

std::string_view Between(const char* begin, const char* end) noexcept {
  return {begin, static_cast<std::size_t>(end - begin)};
}

// The scans as the steps describe them, one byte at a time, over the entry text
// [first, last): the size digits, a gap, the attribute word, a gap.
void ScanFromTheRight(const char* first, const char* last, ParsedEntry& entry) noexcept {
  const char* at = last;
  while (at != first && IsDigit(at[-1])) {
    --at;
  }
  entry.SizeText = Between(at, last);
  at = SkipSpacesLeft(first, at);
  const char* const attributeEnd = at;
  bool marked = false;
  while (at != first && at[-1] != Space) {
    --at;
    marked = marked || *at == DirectoryMark;
  }
  entry.AttributeText = Between(at, attributeEnd);
  entry.IsDirectory = marked;
  entry.EntryName = Between(first, SkipSpacesLeft(first, at));
}

#if defined(__SSE2__)
constexpr std::size_t Window = 16;

// How many of the bits below bit top of mask are set, counting down from bit top - 1 to
// the first clear one; top is 1 to Window, so the shift leaves a clear bit at the bottom
// and the count needs no case for all bits set.
unsigned RunBelow(unsigned mask, unsigned top) noexcept {
  static_assert(Window < 32);
  return static_cast<unsigned>(__builtin_clz(~(mask << (32U - top))));
}

// SkipSpacesLeft for the gap that pads a name to its column, which is mostly shorter than
// Window: the Window bytes before end at once, then eight at a time.
const char* SkipGapLeft(const char* first, const char* end) noexcept {
  if (static_cast<std::size_t>(end - first) < Window) {
    return SkipSpacesLeft(first, end);
  }
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - Window));
  const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Space))));
  const unsigned gap = RunBelow(spaces, Window);
  return gap < Window ? end - gap : SkipSpacesLeft(first, end - Window);
}

// The same scans on the last Window bytes of the entry text at once, where the size, its
// gap and the attribute word lie in the listing's layout: one mask per kind of byte, and
// each scan is a run of set bits counted from the top. Gives false, having set nothing,
// when a run reaches the window's start and may go on before it.
bool ScanWindow(const char* first, const char* last, ParsedEntry& entry) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - Window));
  // Bytes from 0x80 on are negative here, so below '0': not digits.
  const __m128i notDigit =
      _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8('0')), _mm_cmpgt_epi8(bytes, _mm_set1_epi8('9')));
  const auto digits = static_cast<unsigned>(~_mm_movemask_epi8(notDigit)) & 0xFFFFU;
  const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Space))));
  const auto marks =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(DirectoryMark))));
  unsigned top = Window;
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
  const char* const attributeStart = last - Window + top;
  entry.SizeText = Between(last - size, last);
  entry.AttributeText = Between(attributeStart, attributeStart + attribute);
  entry.IsDirectory = (marks >> top & ((1U << attribute) - 1U)) != 0;
  entry.EntryName = Between(first, SkipGapLeft(first, attributeStart));
  return true;
}
#endif

}  // namespace

ParsedEntry ParseEntryLine(std::string_view line) noexcept {
  ParsedEntry entry;
  if (line.size() <= LeadingFieldWidth + TrailingFieldWidth) {
    entry.IsBlank = true;
    return entry;
  }
  // The entry text is [first, last); no scan moves left of first.
  const char* const first = line.data() + LeadingFieldWidth;
  const char* const last = line.data() + line.size() - TrailingFieldWidth;
#if defined(__SSE2__)
  if (static_cast<std::size_t>(last - first) >= Window && ScanWindow(first, last, entry)) {
    return entry;
  }
#endif
  ScanFromTheRight(first, last, entry);
  return entry;
}

}  // namespace unclist
