// Client line classifier: what one line of a share client's output is, for the commands
// that read that output before unclist does.
//
// Written once over the listing's grammar (ClassifyLine, ParseEntryLine, the field widths
// and the date field of grammar/), so a line is a header, a line passed over or an entry line
// exactly as unclist takes it. On top of that grammar it owns what the client adds and what
// unclist does not check: the client's closing summary line and its error line for a
// directory it could not list (both to be dropped), the layout an entry line must have (the
// attribute word of letters, the gaps, the date field), and, for a line of more than 28
// bytes that unclist would read as an entry line but is not in that layout, the reason why.
#pragma once

#include <string_view>

#include "grammar/date_field.h"
#include "grammar/entry_parser.h"

namespace unclist {

enum class ClientLineKind {
  ShareHeader,      // \\SERVER\SHARE...: unclist's share header
  DirectoryHeader,  // \DIR...: unclist's directory header
  PassedOver,       // 28 bytes or fewer, or the listing's own "." or "..": unclist makes no record of it
  Entry,            // an entry line in the listing's layout
  NotInLayout,      // more than 28 bytes, read by unclist as an entry line, not in the layout
  Summary,          // the client's closing summary line: dropped
  ClientError,      // the client's line for a directory it could not list: dropped
};

// Why a line is not in the layout of an entry line.
enum class LayoutFault {
  None,
  ClientMessage,  // neither a header nor indented
  CutName,        // not indented, but ends like an entry line
  NoDate,         // no date field in its last 26 bytes
  NoSize,         // no size digits before the date
  NoSpaceBeforeSize,
  NoName,
  NoAttributeWord,
};

struct ClientLine {
  ClientLineKind Kind = ClientLineKind::PassedOver;
  // Entry and NotInLayout: the line as unclist's parser splits it.
  ParsedEntry Entry;
  // Entry: the 26-byte date field that ends the line, "  Www Mmm dd hh:mm:ss yyyy".
  std::string_view DateField;
  // Entry and NotInLayout: whether the line ends in a date field (an Entry always does),
  // and its numbers when it does, read as the line was classified.
  bool Dated = false;
  ListedDate Date;
  // NotInLayout: why.
  LayoutFault Fault = LayoutFault::None;
  // Entry: its name begins with ". " or ".. ", so unclist passes the line over and makes no
  // record of it, though it is a real file or directory (the listing's own "." and ".."
  // are PassedOver).
  bool PassedOverByUnclist = false;
  // ClientError: the status word (NT_STATUS_...) and the directory's pattern (from its
  // first backslash to the end of the line).
  std::string_view StatusWord;
  std::string_view Pattern;
};

// The client's summary line: two tabs, digits, " blocks of size ", digits, ". ", digits,
// " blocks available", and nothing else.
bool IsSummaryLine(std::string_view line) noexcept;

// The client's error line: "NT_STATUS_", capitals, digits or underscores, " listing \" and
// the rest of the pattern. Sets status and pattern when it is.
bool IsClientErrorLine(std::string_view line, std::string_view& status, std::string_view& pattern) noexcept;

// What the line is, in result, which must be as a new ClientLine leaves it; the views
// in it point into line.
void ClassifyClientLine(std::string_view line, ClientLine& result) noexcept;

// What the line is; the views in the result point into line.
inline ClientLine ClassifyClientLine(std::string_view line) noexcept {
  ClientLine result;
  ClassifyClientLine(line, result);
  return result;
}

// The message that names a fault, as the cleaning commands write it after "line N: ".
std::string_view LayoutFaultReason(LayoutFault fault) noexcept;

}  // namespace unclist
