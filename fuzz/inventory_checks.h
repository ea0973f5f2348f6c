// Readers of the inventory's outputs, of their own and sharing no code with src/inventory,
// that check what the documentation promises of them: CSV as RFC 4180 writes it, JSON as
// RFC 8259 gives its grammar, and an ncdu export as ncdu reads one. Each gives what it
// read, or the first fault and the byte where it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace unclist::harness {

// RFC 4180, as strict as the writer is: cells split by commas, each row ended by LF, a
// quoted cell's quotes doubled. A quote inside a cell not quoted, anything but a comma or
// LF after a closing quote, a quote left open or a last row without its LF is a fault.
struct CsvRead {
  std::vector<std::vector<std::string>> Rows;
  std::string Fault;  // empty when the text is CSV
};
CsvRead ReadCsv(std::string_view text);

struct JsonValue {
  enum class Type { Null, False, True, Number, String, Array, Object };
  Type Kind = Type::Null;
  std::string Text;                // a string's bytes unescaped, a number as written
  std::vector<JsonValue> Items;    // an array's values
  std::vector<std::string> Keys;   // an object's member names, in order
  std::vector<JsonValue> Members;  // and their values
};

struct JsonRules {
  // A string's bytes from 0x80 on must be UTF-8, as RFC 8259 requires of a text. Without
  // it they pass as bytes: an export writes a name's bytes as listed, as ncdu does.
  bool Utf8 = true;
  // DEL is refused in a string as a control byte is: JSON takes it, ncdu does not.
  bool NoDelete = false;
};

struct JsonRead {
  JsonValue Value;
  std::string Fault;  // empty when the text is one JSON value, with white space around it
};
JsonRead ReadJson(std::string_view text, JsonRules rules);

// The longest name that ncdu 1.18 reads, in bytes once unescaped (found by trying: a
// longer one ends the import with "Too large string value").
inline constexpr std::size_t NcduNameLimit = 32766;

struct NcduItem {
  bool Directory = false;
  std::uint64_t Size = 0;  // asize; 0 when left out
  std::int64_t Mtime = -1;
  bool ReadError = false;
};

// An ncdu export as ncdu reads one: [1, 2, {metadata}, root], a directory an array of its
// info object and then its items, a file an info object; every info object with a "name"
// of 1 to NcduNameLimit bytes holding no NUL (ncdu cuts a name at one), sizes and times
// whole numbers of at most 2^63 - 1, no control byte or DEL unescaped in a string.
struct NcduRead {
  std::map<std::string, NcduItem> Items;  // by path: the root's name, then "\" and each name
  std::size_t Count = 0;                  // the items read, the root among them
  std::string Fault;
};
NcduRead ReadNcduExport(std::string_view text, bool utf8);

// Whether text is UTF-8 (RFC 3629: no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view text) noexcept;

}  // namespace unclist::harness
