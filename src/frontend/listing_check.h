// Listing check: the rules a cleaning command applies to a share client's output, line by
// line, and what it says about them.
//
// Owns the root rule (a share root given is \\SERVER\SHARE; without one, the first line
// that is not empty must be a share header, and the empty lines before it wait until it
// is known to be one), which lines are kept and which dropped (the client's summary and
// error lines), the header rules (one share per output, listed once: another share's
// header is flagged, and the lines after it pass as they are but are marked, so no file is
// filed under another share; the share's own header read again, or the listing's own "."
// entry twice in one directory, is a listing that began again, flagged, and the lines
// from there on are left out, so no file is listed twice; both in constant memory,
// whatever the number of directories), how the listing ended (the client's
// summary line last, or gaps and a whole last line, or cut short), the counters of a
// listing, and the bounded messages: the first ten lines not in the layout, with their
// numbers and reasons, then their count; the first ten of the client's error lines and of
// the header faults, then their count; each file unclist passes over; the NUL bytes left
// out; how the listing ended. Messages go through the command kit's Message, after an
// optional prefix (a command that cleans several shares at once puts the share in front),
// so they begin with the command's name; a line of the input is shown through ShownText.
//
// CleanBytes and FinishClean drive a LineSplitter and a ListingCheck together and hand
// every line to keep to a sink; CheckLine is the step beneath them, for a command that
// wants each line's class as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/client_line.h"
#include "frontend/line_splitter.h"
#include "grammar/share_root.h"

namespace unclist {

// What a listing held, counted as the check read it.
struct ListingCounts {
  std::uint64_t Lines = 0;            // lines read, as unclist numbers them
  std::uint64_t Entries = 0;          // entry lines in the layout
  std::uint64_t Files = 0;            // of them, files
  std::uint64_t Directories = 0;      // of them, directories
  std::uint64_t FileBytes = 0;        // the sizes of the files, added (at most UINT64_MAX)
  std::uint64_t Flagged = 0;          // lines not in the layout, and header faults
  std::uint64_t ClientErrors = 0;     // directories the client could not list
  std::uint64_t PassedOverFiles = 0;  // files whose name begins with ". " or ".. ": no record
  std::uint64_t HeaderFaults = 0;     // another share's header, or the listing begun again
  std::uint64_t LinesLeftOut = 0;     // lines after the listing began again: neither kept nor counted
  std::uint64_t OtherShareLines = 0;  // lines after another share's header: kept and counted, never filed
  std::uint64_t NulBytes = 0;         // NUL bytes left out (set by FinishCheck from the splitter)
  bool ShareNotListed = false;        // a client error line for the share root itself ("\\*")
};

// How a listing ended, as far as the client's output shows it.
enum class ListingEnd {
  Complete,     // its last line that is not empty is the client's summary line
  Unconfirmed,  // no summary line last, but directories the client could not list and a
                // whole last line: the client ends such a listing without a summary line
  CutShort,     // neither: cut at a line or inside one, or a client that died
  Empty,        // no line that is not empty
};

// Where the check is in the lines after a header fault.
enum class LeavingOut {
  Nothing,     // every line is looked at
  Rest,        // after the listing began again: every line to the end
  OtherShare,  // after another share's header: up to the accepted share's header
};

// The first this many lines of a kind are named one by one; the rest only counted.
inline constexpr std::uint64_t LinesNamed = 10;

struct ListingCheck {
  std::string Root;           // the share root given, or empty
  std::string MessagePrefix;  // put before every message, after the command's name
  std::string AcceptedRoot;   // Root, or without one the first share header read
  bool Started = false;       // a share header is known: lines may be written
  bool Refused = false;       // without a root, the input did not begin with a share header
  bool DotRead = false;       // the listing's own "." was read since the last header
  bool SummaryLast = false;   // the last line that is not empty is the summary line
  bool AnyLine = false;       // a line that is not empty was read
  LeavingOut Leaving = LeavingOut::Nothing;
  std::uint64_t EmptyLinesHeld = 0;       // empty lines before the first that is not, not yet written
  ListingEnd End = ListingEnd::CutShort;  // set by FinishCheck
  ListingCounts Counts;
};

// text as a message may show it: at most limit bytes of it, each control byte (below 0x20,
// and 0x7F) as \xNN, and "..." after a text cut short.
std::string ShownText(std::string_view text, std::size_t limit = 200);

// A check for a listing of root (empty: none given); root must be a share root.
ListingCheck StartCheck(std::string_view root, std::string_view messagePrefix = {});

// What the check made of one line.
struct LineOutcome {
  ClientLine Line;
  std::uint64_t EmptyLinesFirst = 0;  // empty lines held till now, to be written before it
  bool Keep = false;                  // the line is to be written, ended by LF
  bool Refused = false;               // the input is refused: nothing may be written, stop
  bool LeftOut = false;               // a line of another share (Keep set: passed on, flagged)
                                      // or after the listing began again (Keep clear): file
                                      // nothing of it
};

// Checks the next line: counts it, names it when it is flagged, a client error line, a
// header fault or a file unclist passes over, and says whether it is kept. After a
// refusal every line is refused.
LineOutcome CheckLine(ListingCheck& check, std::string_view line);

// The end of the input, read by splitter: the empty lines still held, to be written (0
// after a refusal); how the listing ended (check.End); and the closing messages: the count
// of flagged lines, of client errors and header faults beyond those named, of lines left
// out, of NUL bytes, a last line without a line end, and an end that is not Complete.
std::uint64_t FinishCheck(ListingCheck& check, const LineSplitter& splitter);

// Whether the listing was clean: not refused, nothing flagged (header faults included), no
// NUL byte.
inline bool CheckClean(const ListingCheck& check) noexcept {
  return !check.Refused && check.Counts.Flagged == 0 && check.Counts.NulBytes == 0;
}

// Whether the listing has gaps: directories the client could not list, or files unclist
// passes over.
inline bool ListingHasGaps(const ListingCheck& check) noexcept {
  return check.Counts.ClientErrors != 0 || check.Counts.PassedOverFiles != 0;
}

// Whether the listing is complete, with gaps or without: it ended as the client ends one,
// and the client listed the share itself.
inline bool ListingComplete(const ListingCheck& check) noexcept {
  return !check.Refused && !check.Counts.ShareNotListed &&
         (check.End == ListingEnd::Complete || check.End == ListingEnd::Unconfirmed);
}

// The status of a command that cleaned or filed one listing: 0 when it is clean, complete
// and without gaps; 1 (a fault of the data, named) otherwise.
inline bool ListingSound(const ListingCheck& check) noexcept {
  return CheckClean(check) && ListingComplete(check) && !ListingHasGaps(check);
}

// A splitter and a check together: bytes of a client's output in, the lines of a listing
// for unclist out.
struct ListingCleaner {
  LineSplitter Splitter;
  ListingCheck Check;
};

inline ListingCleaner StartClean(std::string_view root, std::string_view messagePrefix = {}) {
  return ListingCleaner{LineSplitter{}, StartCheck(root, messagePrefix)};
}

// The share root, when one was given: the first line to write.
inline std::string_view RootLine(const ListingCleaner& cleaner) noexcept { return cleaner.Check.Root; }

namespace frontend_detail {
template <typename Sink>
void KeepLine(ListingCheck& check, std::string_view line, Sink& sink) {
  const LineOutcome outcome = CheckLine(check, line);
  for (std::uint64_t held = outcome.EmptyLinesFirst; held > 0; --held) {
    sink(std::string_view());
  }
  if (outcome.Keep) {
    sink(line);
  }
}
}  // namespace frontend_detail

// Pushes bytes through; sink(std::string_view line) is called for each line to write, to
// be ended by LF. Once the check has refused the input, nothing more reaches the sink.
template <typename Sink>
void CleanBytes(ListingCleaner& cleaner, std::string_view bytes, Sink&& sink) {
  if (cleaner.Check.Refused) {
    return;
  }
  PushBytes(cleaner.Splitter, bytes,
            [&](std::string_view line) { frontend_detail::KeepLine(cleaner.Check, line, sink); });
}

// The end of the input: the last line, the empty lines held, the closing messages.
template <typename Sink>
void FinishClean(ListingCleaner& cleaner, Sink&& sink) {
  if (!cleaner.Check.Refused) {
    FinishBytes(cleaner.Splitter,
                [&](std::string_view line) { frontend_detail::KeepLine(cleaner.Check, line, sink); });
  }
  for (std::uint64_t held = FinishCheck(cleaner.Check, cleaner.Splitter); held > 0; --held) {
    sink(std::string_view());
  }
}

}  // namespace unclist
