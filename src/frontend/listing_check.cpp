#include "frontend/listing_check.h"

#include <charconv>
#include <cstddef>
#include <limits>

#include "command/command.h"

namespace unclist {
namespace {

// The decimal digits of value, in buffer.
struct Decimal {
  char Digits[24];
  std::size_t Length;
};

Decimal ToDecimal(std::uint64_t value) noexcept {
  Decimal number{};
  const auto result = std::to_chars(number.Digits, number.Digits + sizeof number.Digits, value);
  number.Length = static_cast<std::size_t>(result.ptr - number.Digits);
  return number;
}

std::string_view View(const Decimal& number) noexcept { return {number.Digits, number.Length}; }

// size's digits as a number, at most UINT64_MAX.
std::uint64_t SizeValue(std::string_view digits) noexcept {
  constexpr std::uint64_t Most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  if (digits.size() <= std::numeric_limits<std::uint64_t>::digits10) {
    // Too few digits to overflow: the common case, without the checks.
    for (const char c : digits) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
  }
  for (const char c : digits) {
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return Most;
    }
  }
  return value;
}

std::uint64_t AddAtMostMax(std::uint64_t sum, std::uint64_t value) noexcept {
  return value > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                 : sum + value;
}

char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// FNV-1a over the header's bytes; never 0, which marks a free slot.
std::uint64_t HeaderHash(std::string_view header) noexcept {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : header) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  }
  return hash == 0 ? 1 : hash;
}

// Puts hash in set's table when it is not there yet; false when it was.
bool InsertNew(std::vector<std::uint64_t>& slots, std::uint64_t hash) noexcept {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    if (slots[at] == hash) {
      return false;
    }
    if (slots[at] == 0) {
      slots[at] = hash;
      return true;
    }
  }
}

// Adds header to set; false when it was read before.
bool AddHeader(HeaderSet& set, std::string_view header) {
  if (2 * (set.Used + 1) > set.Slots.size()) {
    std::vector<std::uint64_t> grown(set.Slots.empty() ? 64 : 2 * set.Slots.size(), 0);
    for (const std::uint64_t hash : set.Slots) {
      if (hash != 0) {
        (void)InsertNew(grown, hash);
      }
    }
    set.Slots.swap(grown);
  }
  if (!InsertNew(set.Slots, HeaderHash(header))) {
    return false;
  }
  ++set.Used;
  return true;
}

}  // namespace

bool SameShareRoot(std::string_view one, std::string_view other) noexcept {
  if (one.size() != other.size()) {
    return false;
  }
  for (std::size_t at = 0; at < one.size(); ++at) {
    if (AsciiLower(one[at]) != AsciiLower(other[at])) {
      return false;
    }
  }
  return true;
}

std::string ShownText(std::string_view text, std::size_t limit) {
  constexpr std::string_view Hex = "0123456789ABCDEF";
  std::string shown;
  const std::size_t length = text.size() < limit ? text.size() : limit;
  shown.reserve(length + 3);
  for (std::size_t at = 0; at < length; ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += Hex[byte >> 4U];
      shown += Hex[byte & 0xFU];
    } else {
      shown += static_cast<char>(byte);
    }
  }
  if (length < text.size()) {
    shown += "...";
  }
  return shown;
}

bool IsShareRoot(std::string_view text) noexcept {
  if (!text.starts_with("\\\\")) {
    return false;
  }
  const std::string_view rest = text.substr(2);
  if (rest.find_first_of("\r\n") != std::string_view::npos) {
    return false;
  }
  const std::size_t split = rest.find('\\');
  if (split == 0 || split == std::string_view::npos || split + 1 == rest.size()) {
    return false;
  }
  return rest.find('\\', split + 1) == std::string_view::npos;
}

ListingCheck StartCheck(std::string_view root, std::string_view messagePrefix) {
  ListingCheck check;
  check.Root = root;
  check.MessagePrefix = messagePrefix;
  check.AcceptedRoot = root;
  check.Started = !root.empty();
  return check;
}

namespace {

// Names a header fault at line's number and leaves out the lines after it, as leaving
// says.
void HeaderFault(ListingCheck& check, std::string_view line, std::string_view what, LeavingOut leaving) {
  ListingCounts& counts = check.Counts;
  ++counts.HeaderFaults;
  ++counts.Flagged;
  if (counts.HeaderFaults <= LinesNamed) {
    const Decimal number = ToDecimal(counts.Lines);
    const std::string shown = ShownText(line);
    if (leaving == LeavingOut::OtherShare) {
      Message({check.MessagePrefix, "line ", View(number), ": ", shown,
               " is the header of another share than ", ShownText(check.AcceptedRoot),
               ": its lines are left out"});
    } else {
      // A header is shown; the "." entry needs no showing.
      const bool header = line.starts_with('\\');
      Message(
          {check.MessagePrefix, "line ", View(number), ": ", what, header ? " " : "",
           header ? std::string_view(shown) : std::string_view(),
           " again: the listing was repeated, and its lines are left out up to a directory not yet listed"});
    }
  }
  check.Leaving = leaving;
}

// A share header: the accepted share's as the first line that is not empty; anywhere
// else, or another share's, a fault. True when the line is kept.
bool TakeShareHeader(ListingCheck& check, std::string_view line, bool firstLine) {
  if (check.AcceptedRoot.empty()) {
    check.AcceptedRoot = line;
  }
  if (!SameShareRoot(line, check.AcceptedRoot)) {
    if (check.Leaving != LeavingOut::OtherShare) {
      HeaderFault(check, line, {}, LeavingOut::OtherShare);
    }
    return false;
  }
  if (!firstLine) {
    HeaderFault(check, line, "the share header", LeavingOut::Repeated);
    return false;
  }
  return true;
}

// A directory header: kept when it was not read before (which ends the lines left out
// after a repeated header), a fault when it was.
bool TakeDirectoryHeader(ListingCheck& check, std::string_view line) {
  if (check.Leaving == LeavingOut::OtherShare) {
    return false;
  }
  if (!AddHeader(check.Directories, line)) {
    if (check.Leaving == LeavingOut::Nothing) {
      HeaderFault(check, line, "the directory header", LeavingOut::Repeated);
    }
    return false;
  }
  check.Leaving = LeavingOut::Nothing;
  check.DotRead = false;
  return true;
}

// Whether the line is the listing's own "." entry a second time since the last header:
// the client's listing began again, with no header to say so.
bool SecondDot(ListingCheck& check, const ClientLine& line) noexcept {
  if (line.Kind != ClientLineKind::PassedOver || line.Entry.EntryName != "." || !line.Entry.IsDirectory) {
    return false;
  }
  const bool second = check.DotRead;
  check.DotRead = true;
  return second;
}

void CountEntry(ListingCheck& check, const ClientLine& line) {
  ListingCounts& counts = check.Counts;
  ++counts.Entries;
  if (line.Entry.IsDirectory) {
    ++counts.Directories;
  } else if (line.PassedOverByUnclist) {
    ++counts.PassedOverFiles;
    Message({check.MessagePrefix, "passed over by unclist: ", ShownText(line.Entry.EntryName)});
  } else {
    ++counts.Files;
    counts.FileBytes = AddAtMostMax(counts.FileBytes, SizeValue(line.Entry.SizeText));
  }
}

void CountClientError(ListingCheck& check, std::string_view line, const ClientLine& client) {
  ListingCounts& counts = check.Counts;
  ++counts.ClientErrors;
  if (client.Pattern == "\\*") {
    counts.ShareNotListed = true;
  }
  if (counts.ClientErrors <= LinesNamed) {
    Message({check.MessagePrefix, "the client could not list a directory: ", ShownText(line)});
  }
}

}  // namespace

LineOutcome CheckLine(ListingCheck& check, std::string_view line) {
  // One outcome, returned from every path, so that it is made in the caller's place.
  LineOutcome outcome;
  if (check.Refused) {
    outcome.Refused = true;
    return outcome;
  }
  ListingCounts& counts = check.Counts;
  ++counts.Lines;
  if (!check.Started) {
    if (line.empty()) {
      ++check.EmptyLinesHeld;
      return outcome;
    }
    if (line.size() <= 2 || line[0] != '\\' || line[1] != '\\') {
      const Decimal number = ToDecimal(counts.Lines);
      Message({check.MessagePrefix, "line ", View(number),
               " is not a share header line (\\\\SERVER\\SHARE), so this is not a listing yet;"});
      Message({check.MessagePrefix, "give the share root, as in: ", CommandName(),
               " '\\\\srv\\data' < client-output"});
      check.Refused = true;
      check.EmptyLinesHeld = 0;
      outcome.Refused = true;
      return outcome;
    }
    check.Started = true;
    outcome.EmptyLinesFirst = check.EmptyLinesHeld;
    check.EmptyLinesHeld = 0;
  }
  const bool firstLine = !check.AnyLine;
  if (!line.empty()) {
    check.AnyLine = true;
  }
  ClassifyClientLine(line, outcome.Line);
  const ClientLine& client = outcome.Line;
  if (!line.empty()) {
    check.SummaryLast = client.Kind == ClientLineKind::Summary;
  }
  bool kept = true;
  switch (client.Kind) {
    case ClientLineKind::ShareHeader: kept = TakeShareHeader(check, line, firstLine); break;
    case ClientLineKind::DirectoryHeader: kept = TakeDirectoryHeader(check, line); break;
    case ClientLineKind::Summary: return outcome;
    default:
      if (check.Leaving == LeavingOut::Nothing && SecondDot(check, client)) {
        HeaderFault(check, line, "the listing's own \".\" entry in one directory", LeavingOut::Repeated);
      }
      kept = check.Leaving == LeavingOut::Nothing;
      break;
  }
  if (!kept) {
    ++counts.LinesLeftOut;
    outcome.LeftOut = true;
    return outcome;
  }
  switch (client.Kind) {
    case ClientLineKind::ClientError: CountClientError(check, line, client); return outcome;
    case ClientLineKind::Entry: CountEntry(check, client); break;
    case ClientLineKind::NotInLayout:
      ++counts.Flagged;
      if (counts.Flagged - counts.HeaderFaults <= LinesNamed) {
        const Decimal number = ToDecimal(counts.Lines);
        Message({check.MessagePrefix, "line ", View(number), ": ", LayoutFaultReason(client.Fault)});
      }
      break;
    case ClientLineKind::ShareHeader:
    case ClientLineKind::DirectoryHeader:
    case ClientLineKind::PassedOver:
    case ClientLineKind::Summary: break;
  }
  outcome.Keep = true;
  return outcome;
}

namespace {

// How the listing ended, from what the check read.
ListingEnd EndOf(const ListingCheck& check, bool lastLineUnended) noexcept {
  if (!check.AnyLine) {
    return ListingEnd::Empty;
  }
  if (check.SummaryLast) {
    return ListingEnd::Complete;
  }
  return check.Counts.ClientErrors != 0 && !lastLineUnended ? ListingEnd::Unconfirmed : ListingEnd::CutShort;
}

void EndMessages(const ListingCheck& check, bool lastLineUnended) {
  // A summary line needs no line end to be whole: it ends in its own words.
  if (lastLineUnended && check.End != ListingEnd::Complete) {
    Message({check.MessagePrefix, "the last line has no line end: the listing was cut inside a line"});
  }
  switch (check.End) {
    case ListingEnd::Complete: break;
    case ListingEnd::Unconfirmed:
      if (check.Counts.ShareNotListed) {
        break;  // said below
      }
      Message(
          {check.MessagePrefix,
           "no closing summary line: the end of a listing with gaps cannot be confirmed by a summary line"});
      break;
    case ListingEnd::CutShort:
      Message({check.MessagePrefix, "no closing summary line: the listing may be cut short"});
      break;
    case ListingEnd::Empty:
      Message({check.MessagePrefix, "nothing was listed: the client's output is empty"});
      break;
  }
  if (check.Counts.ShareNotListed) {
    Message({check.MessagePrefix, "the client could not list the share itself"});
  }
}

}  // namespace

std::uint64_t FinishCheck(ListingCheck& check, const LineSplitter& splitter) {
  if (check.Refused) {
    return 0;
  }
  ListingCounts& counts = check.Counts;
  counts.NulBytes = splitter.NulBytes;
  const std::uint64_t held = check.EmptyLinesHeld;
  check.EmptyLinesHeld = 0;
  const std::uint64_t layoutFaults = counts.Flagged - counts.HeaderFaults;
  if (layoutFaults == 1) {
    Message({check.MessagePrefix,
             "1 line in all is not in the layout of a listing: its record may be wrong or missing"});
  } else if (layoutFaults > 1) {
    const Decimal number = ToDecimal(layoutFaults);
    Message({check.MessagePrefix, View(number),
             " lines in all are not in the layout of a listing: their records may be wrong or missing"});
  }
  if (counts.ClientErrors > LinesNamed) {
    const Decimal number = ToDecimal(counts.ClientErrors);
    Message({check.MessagePrefix, "the client could not list ", View(number),
             " directories in all: their files are not in the records"});
  }
  if (counts.PassedOverFiles != 0) {
    const Decimal number = ToDecimal(counts.PassedOverFiles);
    Message({check.MessagePrefix, View(number),
             " file(s) in all whose name begins with \". \" or \".. \": unclist passes them over, so they "
             "are not "
             "in the records"});
  }
  if (counts.HeaderFaults != 0) {
    const Decimal faults = ToDecimal(counts.HeaderFaults);
    const Decimal left = ToDecimal(counts.LinesLeftOut);
    Message({check.MessagePrefix, View(faults), " header(s) of another share or read again: ", View(left),
             " line(s) left out"});
  }
  if (counts.NulBytes != 0) {
    const Decimal number = ToDecimal(counts.NulBytes);
    Message({check.MessagePrefix, "the input holds ", View(number),
             " NUL byte(s), which no listing holds: they were left out"});
  }
  check.End = EndOf(check, splitter.LastLineUnended);
  EndMessages(check, splitter.LastLineUnended);
  return held;
}

}  // namespace unclist
