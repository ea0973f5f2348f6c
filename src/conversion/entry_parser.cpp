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

// The position left of the run of spaces that ends at position. The gap before the
// attribute word pads names to a column, so it is passed eight bytes at a time: the
// bytes of a word that are not spaces are the non-zero bytes after the exclusive or,
// and the last byte of the text is the word's most significant.
std::size_t SkipSpacesLeft(std::string_view text, std::size_t position) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Spaces = 0x2020202020202020U;
    while (position >= sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + position - sizeof word, sizeof word);
      const std::uint64_t others = word ^ Spaces;
      if (others != 0) {
        return position - static_cast<std::size_t>(std::countl_zero(others)) / 8;
      }
      position -= sizeof word;
    }
  }
  while (position > 0 && text[position - 1] == Space) {
    --position;
  }
  return position;
}

}  // namespace

ParsedEntry ParseEntryLine(std::string_view line) noexcept {
  ParsedEntry entry;
  if (line.size() <= LeadingFieldWidth + TrailingFieldWidth) {
    entry.IsBlank = true;
    return entry;
  }
  const std::string_view text =
      line.substr(LeadingFieldWidth, line.size() - LeadingFieldWidth - TrailingFieldWidth);

  // position counts the bytes of text not yet passed: the scans look at text[position - 1].
  std::size_t position = text.size();
  const std::size_t sizeEnd = position;
  while (position > 0 && IsDigit(text[position - 1])) {
    --position;
  }
  entry.SizeText = text.substr(position, sizeEnd - position);
  position = SkipSpacesLeft(text, position);
  const std::size_t attributeEnd = position;
  bool marked = false;
  while (position > 0 && text[position - 1] != Space) {
    marked = marked || text[position - 1] == DirectoryMark;
    --position;
  }
  entry.AttributeText = text.substr(position, attributeEnd - position);
  entry.IsDirectory = marked;
  entry.EntryName = text.substr(0, SkipSpacesLeft(text, position));
  return entry;
}

}  // namespace unclist
