// Entry line parser: splits one entry line of a listing into name, attribute word and size.
//
// An entry line is a 2-byte leading field, the entry text, and a 26-byte trailing field;
// both fields are dropped unread. The entry text is split by four scans from the right:
// the size digits, a gap of spaces, the attribute word, another gap; what is left is the
// name. The parser checks nothing against the expected layout, converts nothing and never
// fails: every line gives a result, made of views into the line it was given.
#pragma once

#include <cstddef>
#include <string_view>

namespace unclist {

inline constexpr std::size_t LeadingFieldWidth = 2;
inline constexpr std::size_t TrailingFieldWidth = 26;

struct ParsedEntry {
  std::string_view EntryName;      // everything left of the attribute word and its gap
  std::string_view AttributeText;  // the run of non-spaces left of the size
  std::string_view SizeText;       // the run of digits that ends the entry text
  bool IsDirectory = false;        // AttributeText holds a capital D
  bool IsBlank = false;            // the line is too short to hold any entry text
};

// A line of LeadingFieldWidth + TrailingFieldWidth bytes or fewer has no entry text; it
// names no entry and gives IsBlank, with every text empty.
ParsedEntry ParseEntryLine(std::string_view line) noexcept;

}  // namespace unclist
