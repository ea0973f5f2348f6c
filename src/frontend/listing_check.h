// Listing check: the rules a cleaning command applies to a share client's output, line by
// line, and what it says about them.
//
// Owns the root rule (a share root given is \\SERVER\SHARE; without one, the first line
// that is not empty must be a share header, and the empty lines before it wait until it
// is known to be one), which lines are kept and which dropped (the client's summary and
// error lines), the counters of a listing, and the bounded messages: the first ten lines
// not in the layout, with their numbers and reasons, then their count; the first ten of
// the client's error lines, then their count; the NUL bytes left out. Messages go through
// the command kit's Message, after an optional prefix (a command that cleans several
// shares at once puts the share in front), so they begin with the command's name.
//
// CleanBytes and FinishClean drive a LineSplitter and a ListingCheck together and hand
// every line to keep to a sink; CheckLine is the step beneath them, for a command that
// wants each line's class as well.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/client_line.h"
#include "frontend/line_splitter.h"

namespace unclist {

// What a listing held, counted as the check read it.
struct ListingCounts {
  std::uint64_t Lines = 0;         // lines read, as unclist numbers them
  std::uint64_t Entries = 0;       // entry lines in the layout
  std::uint64_t Files = 0;         // of them, files
  std::uint64_t Directories = 0;   // of them, directories
  std::uint64_t FileBytes = 0;     // the sizes of the files, added (at most UINT64_MAX)
  std::uint64_t Flagged = 0;       // lines not in the layout
  std::uint64_t ClientErrors = 0;  // directories the client could not list
  std::uint64_t NulBytes = 0;      // NUL bytes left out (set by FinishClean from the splitter)
};

// The first this many lines of a kind are named one by one; the rest only counted.
inline constexpr std::uint64_t LinesNamed = 10;

struct ListingCheck {
  std::string Root;                  // the share root given, or empty
  std::string MessagePrefix;         // put before every message, after the command's name
  bool Started = false;              // a share header is known: lines may be written
  bool Refused = false;              // without a root, the input did not begin with a share header
  std::uint64_t EmptyLinesHeld = 0;  // empty lines before the first that is not, not yet written
  ListingCounts Counts;
};

// Whether text is a share root: two backslashes, a server name, one backslash, a share
// name, neither name empty nor holding a backslash, CR or LF.
bool IsShareRoot(std::string_view text) noexcept;

// A check for a listing of root (empty: none given); root must be a share root.
ListingCheck StartCheck(std::string_view root, std::string_view messagePrefix = {});

// What the check made of one line.
struct LineOutcome {
  ClientLine Line;
  std::uint64_t EmptyLinesFirst = 0;  // empty lines held till now, to be written before it
  bool Keep = false;                  // the line is to be written, ended by LF
  bool Refused = false;               // the input is refused: nothing may be written, stop
};

// Checks the next line: counts it, names it when it is flagged or a client error line, and
// says whether it is kept. After a refusal every line is refused.
LineOutcome CheckLine(ListingCheck& check, std::string_view line);

// The end of the input: the empty lines still held, to be written (0 after a refusal), and
// the closing messages: the count of flagged lines, of client errors beyond those named,
// and of NUL bytes, which the caller passes in.
std::uint64_t FinishCheck(ListingCheck& check, std::uint64_t nulBytes);

// Whether the listing was clean: not refused, nothing flagged, no NUL byte.
inline bool CheckClean(const ListingCheck& check) noexcept {
  return !check.Refused && check.Counts.Flagged == 0 && check.Counts.NulBytes == 0;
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
  for (std::uint64_t held = FinishCheck(cleaner.Check, cleaner.Splitter.NulBytes); held > 0; --held) {
    sink(std::string_view());
  }
}

}  // namespace unclist
