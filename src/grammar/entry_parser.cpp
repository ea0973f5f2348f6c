#include "grammar/entry_parser.h"

#include "runtime/bytes.h"

namespace unclist {
namespace {

std::string_view Between(const char* begin, const char* end) noexcept {
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

ParsedEntry ScanFromTheRight(const char* first, const char* last) noexcept {
  ParsedEntry entry;
  const char* at = last;
  while (at != first && IsDecimalDigit(at[-1])) {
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
