#include "conversion/entry_parser.h"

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
        return end - std::countl_zero(others) / 8;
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

}  // namespace

ParsedEntry ParseEntryLine(std::string_view line) noexcept {
  ParsedEntry entry;
  if (line.size() <= LeadingFieldWidth + TrailingFieldWidth) {
    entry.IsBlank = true;
    return entry;
  }
  // The entry text is [first, last); each scan moves at leftwards, never past first.
  const char* const first = line.data() + LeadingFieldWidth;
  const char* const last = line.data() + line.size() - TrailingFieldWidth;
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
  return entry;
}

}  // namespace unclist
