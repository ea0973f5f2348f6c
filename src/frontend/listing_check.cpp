/*
 * Applies the cleaning rules to a client's output one line at a time and keeps the counts from
 * which the closing messages are made. StartCheck must come first, then CheckLine for each line in
 * input order, then FinishCheck once at the end. All three work on one ListingCheck: Started says
 * whether a share header is still awaited, Refused ends the work for good, and EmptyLinesHeld
 * carries leading empty lines until their fate is known. The number helpers serve the messages and
 * the byte total.
 */
#include "frontend/listing_check.h"

#include <charconv>
#include <cstddef>
#include <limits>

#include "command/command.h"

namespace unclist {
namespace {

// The decimal digits of value, in buffer.
struct Decimal {
  // UINT64_MAX has 20 digits, so the conversion always fits; no NUL ends the digits, and Length
  // alone bounds them.
  char Digits[24];
  std::size_t Length;
};

Decimal ToDecimal(std::uint64_t value) noexcept {
  Decimal number{};
  const auto result = std::to_chars(number.Digits, number.Digits + sizeof number.Digits, value);
  number.Length = static_cast<std::size_t>(result.ptr - number.Digits);
  return number;
}

// The view points into number, so the Decimal must outlive it: callers keep it in a named local
// across the Message call.
std::string_view View(const Decimal& number) noexcept { return {number.Digits, number.Length}; }

// size's digits as a number, at most UINT64_MAX.
std::uint64_t SizeValue(std::string_view digits) noexcept {
  // Takes digits only, since no character is checked; an empty text gives 0.
  constexpr std::uint64_t Most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  // digits10 is 19 here, and even nineteen nines stay below UINT64_MAX. Longer texts may still
  // fit, as with leading zeros, so they take the checked loop.
  if (digits.size() <= std::numeric_limits<std::uint64_t>::digits10) {
    // Too few digits to overflow: the common case, without the checks.
    for (const char c : digits) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
  }
  for (const char c : digits) {
    // For 18446744073709551616 the last step has 18446744073709551610 and adds 6, which overflows,
    // so the result is the maximum.
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return Most;
    }
  }
  return value;
}

std::uint64_t AddAtMostMax(std::uint64_t sum, std::uint64_t value) noexcept {
  // Compares value with the room left before adding, because an unsigned sum would wrap round to a
  // small number.
  return value > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                 : sum + value;
}

}  // namespace

bool IsShareRoot(std::string_view text) noexcept {
  if (!text.starts_with("\\\\")) {
    return false;
  }
  const std::string_view rest = text.substr(2);
  if (rest.find_first_of("\r\n") != std::string_view::npos) {
    return false;
  }
  const std::size_t split = rest.find('\\');
  // For \\srv\data, rest is srv\data and split is 3. A split of 0 means an empty server name, and
  // a backslash at the very end an empty share name.
  if (split == 0 || split == std::string_view::npos || split + 1 == rest.size()) {
    return false;
  }
  // A further backslash, even a trailing one as in \\srv\data\, makes the text more than a root.
  return rest.find('\\', split + 1) == std::string_view::npos;
}

ListingCheck StartCheck(std::string_view root, std::string_view messagePrefix) {
  ListingCheck check;
  check.Root = root;
  check.MessagePrefix = messagePrefix;
  // With a root given, no header is awaited: the first line is classified like any other and
  // leading empty lines are not held.
  check.Started = !root.empty();
  return check;
}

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
    // This comes before classification, so without a root even a client error or summary line in
    // first place refuses the input.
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
    // Hands the held count over once and clears it below, so the caller writes those empty lines
    // before this one and FinishCheck does not return them again.
    outcome.EmptyLinesFirst = check.EmptyLinesHeld;
    check.EmptyLinesHeld = 0;
  }
  ClassifyClientLine(line, outcome.Line);
  switch (outcome.Line.Kind) {
    case ClientLineKind::ClientError:
      ++counts.ClientErrors;
      // The count goes on past the limit; FinishCheck compares it with LinesNamed to decide
      // whether a total is needed.
      if (counts.ClientErrors <= LinesNamed) {
        Message({check.MessagePrefix, "the client could not list a directory: ", line});
      }
      // Returns with Keep still false, which is what drops the line.
      return outcome;
    case ClientLineKind::Summary: return outcome;
    case ClientLineKind::Entry:
      ++counts.Entries;
      if (outcome.Line.Entry.IsDirectory) {
        ++counts.Directories;
      } else {
        ++counts.Files;
        counts.FileBytes = AddAtMostMax(counts.FileBytes, SizeValue(outcome.Line.Entry.SizeText));
      }
      break;
    case ClientLineKind::NotInLayout:
      ++counts.Flagged;
      if (counts.Flagged <= LinesNamed) {
        const Decimal number = ToDecimal(counts.Lines);
        Message({check.MessagePrefix, "line ", View(number), ": ", LayoutFaultReason(outcome.Line.Fault)});
      }
      break;
    case ClientLineKind::ShareHeader:
    case ClientLineKind::DirectoryHeader:
    case ClientLineKind::PassedOver: break;
  }
  // Flagged lines are kept as well: they are reported, not removed.
  outcome.Keep = true;
  return outcome;
}

std::uint64_t FinishCheck(ListingCheck& check, std::uint64_t nulBytes) {
  if (check.Refused) {
    return 0;
  }
  ListingCounts& counts = check.Counts;
  // Set only here, so CheckClean can take NUL bytes into account only after this call.
  counts.NulBytes = nulBytes;
  // Not 0 only when no root was given and every line was empty.
  const std::uint64_t held = check.EmptyLinesHeld;
  check.EmptyLinesHeld = 0;
  if (counts.Flagged == 1) {
    Message({check.MessagePrefix,
             "1 line in all is not in the layout of a listing: its record may be wrong or missing"});
  } else if (counts.Flagged > 1) {
    const Decimal number = ToDecimal(counts.Flagged);
    Message({check.MessagePrefix, View(number),
             " lines in all are not in the layout of a listing: their records may be wrong or missing"});
  }
  if (counts.ClientErrors > LinesNamed) {
    const Decimal number = ToDecimal(counts.ClientErrors);
    Message({check.MessagePrefix, "the client could not list ", View(number),
             " directories in all: their files are not in the records"});
  }
  if (nulBytes != 0) {
    const Decimal number = ToDecimal(nulBytes);
    Message({check.MessagePrefix, "the input holds ", View(number),
             " NUL byte(s), which no listing holds: they were left out"});
  }
  return held;
}

}  // namespace unclist
