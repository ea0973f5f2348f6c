#include "conversion/entry_parser.h"

namespace unclist {
namespace {

// The only bytes with a meaning here. A tab, like every byte but 0x20, is a non-space.
constexpr char Space = ' ';
constexpr char DirectoryMark = 'D';

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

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
  while (position > 0 && text[position - 1] == Space) {
    --position;
  }
  const std::size_t attributeEnd = position;
  while (position > 0 && text[position - 1] != Space) {
    --position;
  }
  entry.AttributeText = text.substr(position, attributeEnd - position);
  while (position > 0 && text[position - 1] == Space) {
    --position;
  }
  entry.EntryName = text.substr(0, position);
  entry.IsDirectory = entry.AttributeText.find(DirectoryMark) != std::string_view::npos;
  return entry;
}

}  // namespace unclist
