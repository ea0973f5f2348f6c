#include "frontend/listing_check.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "command/command.h"
#include "command/decimal.h"

namespace unclist {
namespace {

// size's digits as a number, at most UINT64_MAX (the sum of sizes says so).
std::uint64_t SizeValue(std::string_view digits) noexcept {
  std::uint64_t value = 0;
  (void)ReadDecimal(digits, value);
  return value;
}

std::uint64_t AddAtMostMax(std::uint64_t sum, std::uint64_t value) noexcept {
  // Compares value with the room left before adding, because an unsigned sum would wrap round to a
  // small number.
  return value > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                 : sum + value;
}

}  // namespace

std::string ShownText(std::string_view text, std::size_t limit) {
  constexpr std::string_view Hex = "0123456789ABCDEF";
  std::string shown;
  const bool cut = text.size() > limit;
  const std::size_t length = cut ? limit : text.size();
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
  if (cut) {
    shown += "...";
  }
  return shown;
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

// Names a header fault at line's number; the lines after it are taken as leaving says.
void HeaderFault(ListingCheck& check, std::string_view line, std::string_view what, LeavingOut leaving) {
  ListingCounts& counts = check.Counts;
  ++counts.HeaderFaults;
  ++counts.Flagged;
  if (counts.HeaderFaults <= LinesNamed) {
    const DecimalDigits number(counts.Lines);
    const std::string shown = ShownText(line);
    if (leaving == LeavingOut::OtherShare) {
      Message({check.MessagePrefix, "line ", number.View(), ": ", shown,
               " is the header of another share than ", ShownText(check.AcceptedRoot),
               ": its lines are not of this share"});
    } else {
      // A header is shown; the "." entry needs no showing.
      const bool header = line.starts_with('\\');
      Message({check.MessagePrefix, "line ", number.View(), ": ", what, header ? " " : "",
               header ? std::string_view(shown) : std::string_view(""),
               " again: the listing began again, and the lines from here on are left out"});
    }
  }
  check.Leaving = leaving;
}

bool IsOwnDot(const ClientLine& line) noexcept {
  const std::string_view name = line.Entry.EntryName;
  return line.Kind == ClientLineKind::PassedOver && name.size() == 1 && name[0] == '.' &&
         line.Entry.IsDirectory;
}

// Whether the line is the listing's own "." entry a second time since the last header:
// the client's listing began again, with no header to say so.
bool SecondDot(ListingCheck& check, const ClientLine& line) noexcept {
  if (!IsOwnDot(line)) {
    return false;
  }
  const bool second = check.DotRead;
  check.DotRead = true;
  return second;
}

// What becomes of a line: the share's own, another share's (passed on as it is, flagged,
// but never filed under this share), or left out (a repeat: passed on nowhere).
enum class Fate { Own, OtherShare, LeftOut };

// The fate of the lines, as check.Leaving says it.
Fate LeavingFate(const ListingCheck& check) noexcept {
  switch (check.Leaving) {
    case LeavingOut::Nothing: return Fate::Own;
    case LeavingOut::OtherShare: return Fate::OtherShare;
    case LeavingOut::Rest: return Fate::LeftOut;
  }
  return Fate::LeftOut;
}

// A share header: the accepted share's as the first line that is not empty; the same
// share's anywhere else (the listing began again), or another share's, a fault.
Fate TakeShareHeader(ListingCheck& check, std::string_view line, bool firstLine) {
  if (check.Leaving == LeavingOut::Rest) {
    return Fate::LeftOut;
  }
  if (check.AcceptedRoot.empty()) {
    check.AcceptedRoot = line;
  }
  if (!SameShareRoot(line, check.AcceptedRoot)) {
    HeaderFault(check, line, {}, LeavingOut::OtherShare);
    check.DotRead = false;
    return Fate::OtherShare;
  }
  if (!firstLine) {
    HeaderFault(check, line, "the share header", LeavingOut::Rest);
    return Fate::LeftOut;
  }
  check.DotRead = false;
  return Fate::Own;
}

// A directory header begins a directory's entries, among which the listing's own "."
// comes once.
Fate TakeDirectoryHeader(ListingCheck& check) noexcept {
  check.DotRead = false;
  return LeavingFate(check);
}

// Any other line: it follows the fate of the lines before it, unless it is the listing's
// own "." a second time in one directory: the client's listing began again, with no
// header to say so.
Fate TakeOtherLine(ListingCheck& check, std::string_view line, const ClientLine& client) {
  if (check.Leaving != LeavingOut::Rest && SecondDot(check, client)) {
    HeaderFault(check, line, "the listing's own \".\" entry in one directory", LeavingOut::Rest);
  }
  return LeavingFate(check);
}

Fate TakeHeaderRules(ListingCheck& check, std::string_view line, const ClientLine& client, bool firstLine) {
  switch (client.Kind) {
    case ClientLineKind::ShareHeader: return TakeShareHeader(check, line, firstLine);
    case ClientLineKind::DirectoryHeader: return TakeDirectoryHeader(check);
    default: return TakeOtherLine(check, line, client);
  }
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
      const DecimalDigits number(counts.Lines);
      Message({check.MessagePrefix, "line ", number.View(),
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
  ClassifyClientLine(line, outcome.Line);
  const ClientLine& client = outcome.Line;
  const ClientLineKind kind = client.Kind;
  const bool firstLine = !check.AnyLine;
  if (!line.empty()) {
    check.AnyLine = true;
    // A summary line after the listing began again ends the listing left out, not this one.
    check.SummaryLast = kind == ClientLineKind::Summary && check.Leaving != LeavingOut::Rest;
  }
  if (kind == ClientLineKind::Summary) {
    return outcome;
  }
  // Most lines are entries of the share's own, read once: the header rules only for a
  // header, a "." entry and the lines after a header fault.
  if (kind == ClientLineKind::ShareHeader || kind == ClientLineKind::DirectoryHeader ||
      check.Leaving != LeavingOut::Nothing || IsOwnDot(client)) {
    const Fate fate = TakeHeaderRules(check, line, client, firstLine);
    if (fate == Fate::LeftOut) {
      ++counts.LinesLeftOut;
      outcome.LeftOut = true;
      return outcome;
    }
    if (fate == Fate::OtherShare) {
      ++counts.OtherShareLines;
      outcome.LeftOut = true;  // passed on, but never filed under this share
    }
  }
  switch (client.Kind) {
    case ClientLineKind::ClientError: CountClientError(check, line, client); return outcome;
    case ClientLineKind::Entry: CountEntry(check, client); break;
    case ClientLineKind::NotInLayout:
      ++counts.Flagged;
      if (counts.Flagged - counts.HeaderFaults <= LinesNamed) {
        const DecimalDigits number(counts.Lines);
        Message({check.MessagePrefix, "line ", number.View(), ": ", LayoutFaultReason(client.Fault)});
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
  // A summary line needs no line end to be whole: it ends in its own words. A line left
  // out after the listing began again is no line of this listing.
  if (lastLineUnended && check.End != ListingEnd::Complete && check.Leaving != LeavingOut::Rest) {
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
    const DecimalDigits number(layoutFaults);
    Message({check.MessagePrefix, number.View(),
             " lines in all are not in the layout of a listing: their records may be wrong or missing"});
  }
  if (counts.ClientErrors > LinesNamed) {
    const DecimalDigits number(counts.ClientErrors);
    Message({check.MessagePrefix, "the client could not list ", number.View(),
             " directories in all: their files are not in the records"});
  }
  if (counts.PassedOverFiles != 0) {
    const DecimalDigits number(counts.PassedOverFiles);
    Message({check.MessagePrefix, number.View(),
             " file(s) in all whose name begins with \". \" or \".. \": unclist passes them over, so they "
             "are not "
             "in the records"});
  }
  if (counts.HeaderFaults != 0) {
    const DecimalDigits faults(counts.HeaderFaults);
    const DecimalDigits left(counts.LinesLeftOut);
    const DecimalDigits other(counts.OtherShareLines);
    const bool anyLeft = counts.LinesLeftOut != 0;
    const bool anyOther = counts.OtherShareLines != 0;
    Message({check.MessagePrefix, faults.View(),
             " header fault(s) (another share's header, or the listing begun again)", anyLeft ? ": " : "",
             anyLeft ? left.View() : "", anyLeft ? " line(s) left out" : "",
             anyOther ? (anyLeft ? ", " : ": ") : "", anyOther ? other.View() : "",
             anyOther ? " line(s) of another share passed on as they are" : ""});
  }
  if (counts.NulBytes != 0) {
    const DecimalDigits number(counts.NulBytes);
    Message({check.MessagePrefix, "the input holds ", number.View(),
             " NUL byte(s), which no listing holds: they were left out"});
  }
  check.End = EndOf(check, splitter.LastLineUnended);
  EndMessages(check, splitter.LastLineUnended);
  return held;
}

}  // namespace unclist
