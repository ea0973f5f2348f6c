// Text as the report's page holds it: names escaped for HTML text and attribute values
// alike, sizes for people beside the exact bytes, and numbers written without the
// locale.
//
// A name from the database is bytes, which need not be UTF-8 and may hold anything: each
// character that HTML would read as markup (& < > " ') is written as a character
// reference; a control character (C0, DEL, C1) and a character that turns the direction
// of the text round is written as the picture of a control (U+2400...) or as U+FFFD;
// bytes that are not UTF-8 are each written as U+FFFD. So no name is ever written raw,
// and what the page shows is what a reader can tell apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace unclist {

// Appends text escaped as above. When limit is less than the bytes of text, only its
// first limit bytes are taken (cut before a character that would not fit whole) and an
// ellipsis follows them.
void AppendEscaped(std::string& to, std::string_view text, std::size_t limit = SIZE_MAX);

std::string Escaped(std::string_view text, std::size_t limit = SIZE_MAX);

// "1.5 KiB", "6.0 GiB", "312 B": binary units, one decimal from KiB on.
std::string HumanBytes(std::int64_t bytes);

// The exact bytes and the human size: "6442452461 B (6.0 GiB)".
std::string ExactAndHuman(std::int64_t bytes);

// part / whole in percent with one decimal, "12.5 %"; "-" when whole is 0.
std::string Percent(std::int64_t part, std::int64_t whole);

// A number with three decimals, for coordinates ("12.345").
void AppendFixed(std::string& to, double value);

}  // namespace unclist
