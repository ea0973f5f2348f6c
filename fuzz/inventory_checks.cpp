/*
 * Strict readers that take CSV, JSON and ncdu export text apart again and report the first thing
 * in it they do not accept. The CSV reader and the JSON reader each move one byte position forward
 * through the text, and their helpers leave it just past what they consumed. An export goes
 * through two stages: the JSON reader builds a tree of values, then a second walk over that tree
 * joins names into paths and collects one item per path. Faults come back as text in the result,
 * nested calls returning false up to the entry point, and what was read before a fault stays in
 * the result beside it.
 */
#include "inventory_checks.h"

#include <limits>

namespace unclist::harness {
namespace {

constexpr char Quote = '"';
constexpr char Comma = ',';
constexpr char LineFeed = '\n';
constexpr char Backslash = '\\';
constexpr unsigned char FirstPrintable = 0x20;
constexpr unsigned char Delete = 0x7F;

std::string FaultAt(const char* what, std::size_t at) {
  return std::string(what) + " at byte " + std::to_string(at);
}

}  // namespace

namespace {

// A quoted cell from its opening quote at, up to the quote that closes it; false when
// none does.
bool QuotedCell(std::string_view text, std::size_t& at, std::string& cell) {
  // Steps over the opening quote first. On success the position is just past the closing quote; on
  // failure it equals the text's size, which ReadCsv uses to choose its message.
  for (++at; at < text.size(); ++at) {
    if (text[at] != Quote) {
      cell += text[at];
    } else if (at + 1 < text.size() && text[at + 1] == Quote) {
      // A doubled quote stands for one: "b""c" gives b"c. The extra step keeps the second quote
      // from being taken as the closing one.
      cell += Quote;
      ++at;
    } else {
      ++at;
      return true;
    }
  }
  return false;
}

// A cell not quoted, up to a comma or a line end; false at a quote in it.
bool PlainCell(std::string_view text, std::size_t& at, std::string& cell) {
  for (; at < text.size() && text[at] != Comma && text[at] != LineFeed; ++at) {
    if (text[at] == Quote) {
      return false;
    }
    cell += text[at];
  }
  return true;
}

}  // namespace

// Each turn of the loop reads one cell and the comma or line feed after it, so a,"b""c" and a line
// feed give one row of two cells, a and b"c. An empty line gives a row with one empty cell. A
// carriage return is no line end here: it stays in a plain cell and is a fault after a quoted one.
CsvRead ReadCsv(std::string_view text) {
  CsvRead read;
  std::vector<std::string> row;
  std::string cell;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == Quote ? !QuotedCell(text, at, cell) : !PlainCell(text, at, cell)) {
      // A quoted cell fails only at the text's end, a plain one only at a quote.
      read.Fault =
          FaultAt(at >= text.size() ? "a quoted cell left open" : "a quote in a cell that is not quoted", at);
      return read;
    }
    if (at >= text.size()) {
      read.Fault = FaultAt("a last row without its line end", at);
      return read;
    }
    // Only a quoted cell can get here, since a plain one stops at nothing but a comma, a line feed
    // or the text's end.
    if (text[at] != Comma && text[at] != LineFeed) {
      read.Fault = FaultAt("text after a quoted cell", at);
      return read;
    }
    row.push_back(std::move(cell));
    // A moved-from string has an unspecified value, and the cell readers append, so it has to be
    // emptied before the next cell.
    cell.clear();
    if (text[at] == LineFeed) {
      read.Rows.push_back(std::move(row));
      row.clear();
    }
    ++at;
  }
  return read;
}

// Decodes each sequence to its code point and then tests the point, because well-formed lead and
// continuation bytes can still spell a forbidden one. E2 82 AC gives 0x20AC and passes; ED A0 80
// gives the surrogate 0xD800 and fails. Empty text passes.
bool IsUtf8(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII, which is why
    // the overlong test further down needs no case for two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07U;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the text's end
    // fails without indexing past it.
    if (at + length > text.size()) {
      return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0U) != 0x80U) {
        return false;
      }
      point = (point << 6) | (next & 0x3FU);
    }
    // Three bytes are needed only from 0x800 and four only from 0x10000. The upper bound matters
    // for lead F4, where F4 90 80 80 would give 0x110000.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
      return false;
    }
    at += length;
  }
  return true;
}

namespace {

// A reader of RFC 8259's grammar over bytes, by recursive descent.
struct JsonReader {
  std::string_view Text;
  JsonRules Rules;
  std::size_t At = 0;
  std::string Fault;

  // Keeps the first fault only. The innermost reader fails first, so its precise message survives
  // the broader ones its callers may add while returning false.
  bool Fail(const char* what) {
    if (Fault.empty()) {
      Fault = FaultAt(what, At);
    }
    return false;
  }

  void Space() {
    while (At < Text.size() &&
           (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\n' || Text[At] == '\r')) {
      ++At;
    }
  }

  // Does not look at what follows the word: truex reads as true and leaves the x for the caller to
  // refuse. The substring is clipped at the text's end, so a cut-off word simply fails to match.
  bool Literal(std::string_view word, JsonValue& value, JsonValue::Type kind) {
    if (Text.substr(At, word.size()) != word) {
      return Fail("not a JSON value");
    }
    At += word.size();
    value.Kind = kind;
    return true;
  }

  bool Digits() {
    const std::size_t first = At;
    while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9') {
      ++At;
    }
    return At > first;
  }

  // Checks the form and keeps the number as written, without converting it, so no digits are lost
  // to rounding.
  bool Number(JsonValue& value) {
    const std::size_t first = At;
    if (Text[At] == '-') {
      ++At;
    }
    // A leading zero ends the whole part. In 01 the number read is 0, and the 1 left over is
    // refused by whoever expects a comma, a bracket or the end.
    if (At < Text.size() && Text[At] == '0') {
      ++At;
    } else if (!Digits()) {
      return Fail("a number without digits");
    }
    if (At < Text.size() && Text[At] == '.') {
      ++At;
      if (!Digits()) {
        return Fail("a fraction without digits");
      }
    }
    if (At < Text.size() && (Text[At] == 'e' || Text[At] == 'E')) {
      ++At;
      if (At < Text.size() && (Text[At] == '+' || Text[At] == '-')) {
        ++At;
      }
      if (!Digits()) {
        return Fail("an exponent without digits");
      }
    }
    value.Kind = JsonValue::Type::Number;
    value.Text = Text.substr(first, At - first);
    return true;
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    return -1;
  }

  // Reads exactly four hex digits, most significant first: 00e9 gives 0xE9. The text's end counts
  // as a bad digit.
  bool CodeUnit(std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = At < Text.size() ? HexValue(Text[At]) : -1;
      if (digit < 0) {
        return Fail("a \\u escape without four hex digits");
      }
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
      ++At;
    }
    return true;
  }

  // 0xE9 becomes C3 A9. Surrogates are not refused: 0xD800 takes the three-byte branch, so a
  // decoded string can hold bytes that IsUtf8 rejects.
  static void AppendUtf8(std::string& text, std::uint32_t point) {
    if (point < 0x80) {
      text += static_cast<char>(point);
    } else if (point < 0x800) {
      text += static_cast<char>(0xC0 | (point >> 6));
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      text += static_cast<char>(0xE0 | (point >> 12));
      text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (point >> 18));
      text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (point & 0x3F));
    }
  }

  // Expects the position on the character after the backslash, already known to be inside the
  // text.
  bool Escape(std::string& text) {
    const char e = Text[At++];
    switch (e) {
      case '"':
      case '\\':
      case '/': text += e; return true;
      case 'b': text += '\b'; return true;
      case 'f': text += '\f'; return true;
      case 'n': text += '\n'; return true;
      case 'r': text += '\r'; return true;
      case 't': text += '\t'; return true;
      case 'u': {
        std::uint32_t unit = 0;
        if (!CodeUnit(unit)) {
          return false;
        }
        // A surrogate pair gives one code point; a lone surrogate is kept as its unit.
        if (unit >= 0xD800 && unit <= 0xDBFF && Text.substr(At, 2) == "\\u") {
          At += 2;
          std::uint32_t low = 0;
          if (!CodeUnit(low)) {
            return false;
          }
          if (low >= 0xDC00 && low <= 0xDFFF) {
            AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            return true;
          }
          AppendUtf8(text, unit);
          unit = low;
        }
        AppendUtf8(text, unit);
        return true;
      }
      // Steps back so that the fault names the byte of the unknown escape character, not the one
      // after it.
      default: --At; return Fail("an escape JSON does not have");
    }
  }

  // Expects the position on the opening quote and appends the decoded content to the text.
  bool String(std::string& text) {
    ++At;  // the opening quote
    const std::size_t first = At;
    while (true) {
      if (At >= Text.size()) {
        return Fail("a string left open");
      }
      const auto c = static_cast<unsigned char>(Text[At]);
      if (c == Quote) {
        break;
      }
      if (c < FirstPrintable || (Rules.NoDelete && c == Delete)) {
        return Fail("a control byte unescaped in a string");
      }
      if (c == Backslash) {
        ++At;
        if (At >= Text.size() || !Escape(text)) {
          return Fail("a string left open in an escape");
        }
        continue;
      }
      text += static_cast<char>(c);
      ++At;
    }
    // Tests the bytes as they stand in the source, between the quotes, not the decoded text. An
    // escaped lone surrogate is plain ASCII there and passes.
    if (Rules.Utf8 && !IsUtf8(Text.substr(first, At - first))) {
      return Fail("a string that is not UTF-8");
    }
    ++At;
    return true;
  }

  bool Array(JsonValue& value) {
    value.Kind = JsonValue::Type::Array;
    ++At;
    Space();
    if (At < Text.size() && Text[At] == ']') {
      ++At;
      return true;
    }
    while (true) {
      // The element is added first and filled in place, which avoids copying subtrees. The
      // reference stays valid because the nested call grows only the element's own lists. After a
      // trailing comma, as in [1,], the nested call meets the bracket and fails.
      value.Items.emplace_back();
      if (!Value(value.Items.back())) {
        return false;
      }
      Space();
      if (At < Text.size() && Text[At] == ',') {
        ++At;
        continue;
      }
      if (At < Text.size() && Text[At] == ']') {
        ++At;
        return true;
      }
      return Fail("an array without its comma or closing bracket");
    }
  }

  bool Object(JsonValue& value) {
    value.Kind = JsonValue::Type::Object;
    ++At;
    Space();
    if (At < Text.size() && Text[At] == '}') {
      ++At;
      return true;
    }
    while (true) {
      Space();
      if (At >= Text.size() || Text[At] != Quote) {
        return Fail("an object's member without its name");
      }
      // Keys and Members grow together, so equal indexes belong to one member. Repeated names are
      // all kept, in source order.
      value.Keys.emplace_back();
      value.Members.emplace_back();
      if (!String(value.Keys.back())) {
        return false;
      }
      Space();
      if (At >= Text.size() || Text[At] != ':') {
        return Fail("an object's member without its colon");
      }
      ++At;
      if (!Value(value.Members.back())) {
        return false;
      }
      Space();
      if (At < Text.size() && Text[At] == ',') {
        ++At;
        continue;
      }
      if (At < Text.size() && Text[At] == '}') {
        ++At;
        return true;
      }
      return Fail("an object without its comma or closing brace");
    }
  }

  // Skips the space before a value and picks the reader by its first byte. Each of those readers
  // relies on the position being inside the text, which the check here ensures.
  bool Value(JsonValue& value) {
    Space();
    if (At >= Text.size()) {
      return Fail("the text ends where a value belongs");
    }
    switch (Text[At]) {
      case '[': return Array(value);
      case '{': return Object(value);
      case '"': value.Kind = JsonValue::Type::String; return String(value.Text);
      case 't': return Literal("true", value, JsonValue::Type::True);
      case 'f': return Literal("false", value, JsonValue::Type::False);
      case 'n': return Literal("null", value, JsonValue::Type::Null);
      default:
        if (Text[At] == '-' || (Text[At] >= '0' && Text[At] <= '9')) {
          return Number(value);
        }
        return Fail("not a JSON value");
    }
  }
};

// A whole number of at most 2^63 - 1, as ncdu takes sizes and times.
bool NcduNumber(const JsonValue& value, std::uint64_t& number) {
  if (value.Kind != JsonValue::Type::Number || value.Text.empty()) {
    return false;
  }
  constexpr std::uint64_t Largest = std::numeric_limits<std::int64_t>::max();
  number = 0;
  for (const char c : value.Text) {
    if (c < '0' || c > '9') {
      return false;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps. After 922337203685477580 a digit 7 gives exactly
    // 2^63 - 1 and passes, while for an 8 the limit drops to 922337203685477579 and the number is
    // refused.
    if (number > (Largest - digit) / 10) {
      return false;
    }
    number = number * 10 + digit;
  }
  return true;
}

// Walks the parsed tree and writes into the caller's result through a reference, so that result
// must outlive the reader.
struct NcduReader {
  NcduRead& Read;

  bool Fail(const std::string& what, const std::string& path) {
    if (Read.Fault.empty()) {
      Read.Fault = what + ": " + path.substr(0, 200);
    }
    return false;
  }

  // Reads one info object and records its item. The path is handed back for a directory's children
  // to build on: parent R and name a give R\a, while the root's name is taken whole. Keys not
  // listed here are ignored, and the last of a repeated key wins.
  bool Info(const JsonValue& info, const std::string& parent, bool directory, std::string& path) {
    if (info.Kind != JsonValue::Type::Object) {
      return Fail("an item that is not an object", parent);
    }
    NcduItem item;
    item.Directory = directory;
    bool named = false;
    for (std::size_t i = 0; i < info.Members.size(); ++i) {
      const std::string& key = info.Keys[i];
      const JsonValue& value = info.Members[i];
      std::uint64_t number = 0;
      if (key == "name") {
        if (value.Kind != JsonValue::Type::String || value.Text.empty() ||
            value.Text.size() > NcduNameLimit || value.Text.find('\0') != std::string::npos) {
          return Fail("a name ncdu does not read (empty, too long or with a NUL)", parent);
        }
        path = parent.empty() ? value.Text : parent + "\\" + value.Text;
        named = true;
      } else if (key == "asize" || key == "dsize" || key == "mtime") {
        // All three numbers must be readable, but dsize is only checked and not kept.
        if (!NcduNumber(value, number)) {
          return Fail("a size or time ncdu does not read", parent);
        }
        if (key == "asize") {
          item.Size = number;
        } else if (key == "mtime") {
          // The cast loses nothing, since NcduNumber accepts no more than the largest signed
          // 64-bit value.
          item.Mtime = static_cast<std::int64_t>(number);
        }
      } else if (key == "read_error") {
        item.ReadError = value.Kind == JsonValue::Type::True;
      }
    }
    if (!named) {
      return Fail("an item without a name", parent);
    }
    Read.Items[path] = item;
    // Counts every item recorded, while a second item with the same path replaces the first, so a
    // count above the number of paths shows a duplicate.
    ++Read.Count;
    return true;
  }

  // An array is a directory, with its own info object first and its children after it; anything
  // else is taken as a file's info object.
  bool Item(const JsonValue& value, const std::string& parent) {
    std::string path;
    if (value.Kind != JsonValue::Type::Array) {
      return Info(value, parent, false, path);
    }
    // The info object has to be read before the children, because it fills in the path they are
    // placed under. If it fails with its own message, that one is kept over the one given here.
    if (value.Items.empty() || !Info(value.Items[0], parent, true, path)) {
      return Fail("a directory without its info object", parent);
    }
    for (std::size_t i = 1; i < value.Items.size(); ++i) {
      if (!Item(value.Items[i], path)) {
        return false;
      }
    }
    return true;
  }
};

}  // namespace

// Accepts exactly one value with optional space around it; empty text is a fault. When a fault is
// set, the value may be partly filled.
JsonRead ReadJson(std::string_view text, JsonRules rules) {
  JsonRead read;
  JsonReader reader{.Text = text, .Rules = rules, .At = 0, .Fault = {}};
  if (reader.Value(read.Value)) {
    reader.Space();
    if (reader.At != text.size()) {
      (void)reader.Fail("text after the value");
    }
  }
  read.Fault = reader.Fault;
  return read;
}

NcduRead ReadNcduExport(std::string_view text, bool utf8) {
  NcduRead read;
  // Raw delete bytes are always refused in an export, whereas the UTF-8 check is up to the caller.
  const JsonRead json = ReadJson(text, JsonRules{.Utf8 = utf8, .NoDelete = true});
  if (!json.Fault.empty()) {
    read.Fault = json.Fault;
    return read;
  }
  const JsonValue& top = json.Value;
  // The size is tested first, which makes the four indexes valid. The first element is compared as
  // written, so 1.0 is refused; the second may be any number, and the metadata's content is not
  // looked at. The last must be an array, so the root is always a directory.
  if (top.Kind != JsonValue::Type::Array || top.Items.size() != 4 || top.Items[0].Text != "1" ||
      top.Items[1].Kind != JsonValue::Type::Number || top.Items[2].Kind != JsonValue::Type::Object ||
      top.Items[3].Kind != JsonValue::Type::Array) {
    read.Fault = "not an export: [1, 2, {metadata}, [root, ...]]";
    return read;
  }
  NcduReader reader{read};
  (void)reader.Item(top.Items[3], "");
  return read;
}

}  // namespace unclist::harness
