/*
 * Feeds one client output to the listing cleaner three times: in one chunk, in the chosen chunks,
 * and line by line through CheckLine. The first two runs test that chunk borders make no
 * difference. The third steps a small model of the header rules alongside and fills a Tally,
 * against which the counts and the listing's end are then held. FrontendDifference drives it all
 * and gives back the first fault as text, or an empty string. Standard error is swapped for one
 * shared memory file during each run, so runs must follow one another and never overlap.
 */
#include "frontend_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.h"
#include "frontend/client_line.h"
#include "frontend/line_splitter.h"
#include "frontend/listing_check.h"
#include "grammar/line_class.h"

namespace unclist::harness {
namespace {

constexpr std::string_view GivenRoot = "\\\\fs01\\projects";
constexpr std::string_view GivenRootInCapitals = "\\\\FS01\\PROJECTS";
// The first input byte split up: 0x63 asks for the root in capitals and three chunk sizes.
// RootInCapitals without RootGiven has no effect, so 0x40 still means no root.
constexpr unsigned char SizeCountBits = 0x1F;
constexpr unsigned char RootGiven = 0x20;
constexpr unsigned char RootInCapitals = 0x40;
// A message shows at most two texts through ShownText (200 bytes, each byte at most four).
constexpr std::size_t LongestMessage = 2048;

// What one run of the front end gave.
struct Run {
  // Copies of the lines, in the order they were handed over, with held empty lines as empty
  // strings.
  std::vector<std::string> Kept;
  ListingCheck Check;
  bool LastLineUnended = false;
  std::string Messages;
};

// The messages of a run: standard error is a memory file while it runs.
struct MessageCapture {
  // A duplicate of the real standard error, put back after every run.
  int Saved = -1;
  int File = -1;
};

// Set up once, at the first run, and kept open for the life of the process. The command name is
// set here too, before any message can be written, because MessagesFault expects it at the head of
// each one.
MessageCapture& Capture() {
  static MessageCapture capture = [] {
    MessageCapture made;
    made.Saved = ::dup(STDERR_FILENO);
    made.File = ::memfd_create("frontend-messages", MFD_CLOEXEC);
    if (made.Saved < 0 || made.File < 0) {
      std::perror("frontend harness: no memory file for the messages");
      std::abort();
    }
    SetCommandName("frontend");
    return made;
  }();
  return capture;
}

// Runs body with descriptor 2 pointing at the memory file and returns what was written there.
template <typename Body>
std::string Captured(Body&& body) {
  MessageCapture& capture = Capture();
  // Truncating does not move the file position. Without the seek, a later run would write after a
  // hole and its messages would read back with NUL bytes in front.
  if (::ftruncate(capture.File, 0) != 0 || ::lseek(capture.File, 0, SEEK_SET) != 0) {
    std::perror("frontend harness: the memory file for the messages cannot be emptied");
    std::abort();
  }
  (void)::dup2(capture.File, STDERR_FILENO);
  body();
  (void)::dup2(capture.Saved, STDERR_FILENO);
  // The duplicated descriptor shares its position with File, so the messages leave it at their end
  // and it has to go back to 0 before reading.
  std::string said;
  char block[4096];
  (void)::lseek(capture.File, 0, SEEK_SET);
  for (ssize_t got = 0; (got = ::read(capture.File, block, sizeof block)) > 0;) {
    said.append(block, static_cast<std::size_t>(got));
  }
  return said;
}

// The input pushed in chunks of sizes (empty: one byte at a time), used in turn; one
// chunk of everything when whole.
Run RunCleaner(const FrontendCase& input, bool whole) {
  Run run;
  run.Messages = Captured([&] {
    ListingCleaner cleaner = StartClean(input.Root);
    // The line is copied, so Kept does not depend on how long the cleaner's view stays valid.
    const auto sink = [&run](std::string_view line) { run.Kept.emplace_back(line); };
    std::string_view rest = input.Output;
    // Ten bytes with sizes 3 and 5 go in as 3, 5 and 2. The sizes must be at least 1, or rest
    // would never shrink; DecodeFrontendInput sees to that. An empty output makes no CleanBytes
    // call, only FinishClean.
    for (std::size_t turn = 0; !rest.empty(); ++turn) {
      std::size_t size = rest.size();
      if (!whole) {
        size = input.Sizes.empty() ? 1 : input.Sizes[turn % input.Sizes.size()];
      }
      size = size < rest.size() ? size : rest.size();
      CleanBytes(cleaner, rest.substr(0, size), sink);
      rest.remove_prefix(size);
    }
    // This call can still hand lines to the sink, so the results are copied out only after it.
    FinishClean(cleaner, sink);
    run.Check = cleaner.Check;
    run.LastLineUnended = cleaner.Splitter.LastLineUnended;
  });
  return run;
}

// The output split as the harness splits it: NUL bytes out, then lines at LF, CR LF or a
// lone CR; a last line without a line end is a line too.
struct Split {
  std::vector<std::string> Lines;
  std::uint64_t NulBytes = 0;
  bool LastLineUnended = false;
};

Split SplitOutput(std::string_view output) {
  Split split;
  // NUL bytes go before any line is cut, so one standing between CR and LF does not split the
  // pair: a, CR, NUL, LF, b gives the lines a and b, one NUL byte and an unended last line.
  std::string text;
  for (const char c : output) {
    if (c == '\0') {
      ++split.NulBytes;
    } else {
      text.push_back(c);
    }
  }
  std::string line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n' && text[at] != '\r') {
      line.push_back(text[at]);
      continue;
    }
    // Only the LF directly after this CR belongs to it: CR CR LF is two line ends, the second line
    // being empty.
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      ++at;
    }
    split.Lines.push_back(line);
    line.clear();
  }
  // Text that stops right after a line end adds no further line.
  if (!line.empty()) {
    split.Lines.push_back(line);
    split.LastLineUnended = true;
  }
  return split;
}

// What the header rules make of a line: the share's own; another share's (passed on as
// it is and counted, but never filed under the share); or left out (after the listing
// began again).
enum class Fate { Own, OtherShare, LeftOut };

// The header rules, as the listing check's header says them.
struct HeaderModel {
  std::string Accepted;
  // Never goes back: it moves from Own to OtherShare or LeftOut, and from OtherShare to LeftOut.
  // Only HeaderFault changes it, and it is not called once LeftOut is reached.
  Fate Leaving = Fate::Own;  // what becomes of the lines after the last header fault
  // Whether the current directory's own "." has been seen; a header that is not itself left out as
  // a repeat clears it.
  bool DotRead = false;
  bool AnyLine = false;
  bool SummaryLast = false;  // the last line that is not empty is a summary line not left out
  std::uint64_t Faults = 0;
};

// A file named "." does not count, so it cannot set off the rule about a second dot entry.
bool IsOwnDot(const ClientLine& line) noexcept {
  return line.Kind == ClientLineKind::PassedOver && line.Entry.EntryName == "." && line.Entry.IsDirectory;
}

// A header fault: the lines after it go as leaving says; the line itself goes as fate.
Fate HeaderFault(HeaderModel& model, Fate leaving, Fate fate) {
  ++model.Faults;
  model.Leaving = leaving;
  return fate;
}

Fate ShareHeaderFate(HeaderModel& model, std::string_view line, bool first) {
  if (model.Leaving == Fate::LeftOut) {
    return Fate::LeftOut;  // once the listing began again, nothing more is looked at
  }
  // With no root given, the first share header becomes the root and so passes the comparison
  // below.
  if (model.Accepted.empty()) {
    model.Accepted = line;
  }
  if (!SameShareRoot(line, model.Accepted)) {
    model.DotRead = false;
    return HeaderFault(model, Fate::OtherShare, Fate::OtherShare);
  }
  // The accepted share's header is allowed only as the first line that is not empty. Anywhere
  // later it means the listing began again, even when what came before was another share's part.
  if (!first) {
    return HeaderFault(model, Fate::LeftOut, Fate::LeftOut);
  }
  model.DotRead = false;
  return Fate::Own;
}

// A new directory may have its own "." again. The header itself shares the fate of the lines
// around it.
Fate DirectoryHeaderFate(HeaderModel& model) {
  model.DotRead = false;
  return model.Leaving;
}

// What the header rules make of the line, as the listing check's header says them.
Fate ModelFate(HeaderModel& model, std::string_view line, const ClientLine& client) {
  // Taken before AnyLine is updated, so that the first line that is not empty still sees itself as
  // first.
  const bool first = !model.AnyLine;
  model.AnyLine = model.AnyLine || !line.empty();
  // Empty lines leave SummaryLast alone, so a summary followed by blank lines still counts as the
  // last line.
  if (!line.empty()) {
    model.SummaryLast = client.Kind == ClientLineKind::Summary && model.Leaving != Fate::LeftOut;
  }
  switch (client.Kind) {
    // Own even after the listing began again, so such a summary is not tallied as left out;
    // SummaryLast is what stays false for it.
    case ClientLineKind::Summary: return Fate::Own;
    case ClientLineKind::ShareHeader: return ShareHeaderFate(model, line, first);
    case ClientLineKind::DirectoryHeader: return DirectoryHeaderFate(model);
    default:
      if (model.Leaving != Fate::LeftOut && IsOwnDot(client)) {
        // Two dot entries with no header between them: the second one is a fault, and it and the
        // lines after it are left out.
        if (model.DotRead) {
          return HeaderFault(model, Fate::LeftOut, Fate::LeftOut);
        }
        model.DotRead = true;
      }
      return model.Leaving;
  }
}

// True for an empty text, which is why EntryFault tests for emptiness separately.
bool AllOf(std::string_view text, bool (*in)(char)) noexcept { return std::ranges::all_of(text, in); }

bool IsDigitByte(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsLetterByte(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Compares the place in memory, not the text: a name "5" and a size "5" on the same line are
// different views. Both sides must therefore come from the same buffer.
bool SameView(std::string_view a, std::string_view b) noexcept {
  return a.data() == b.data() && a.size() == b.size();
}

// What is wrong with the classifier's word on an entry line; empty when nothing.
std::string EntryFault(std::string_view line, const ClientLine& client) {
  const ParsedEntry& entry = client.Entry;
  const ParsedEntry again = ParseEntryLine(line);
  if (!SameView(again.EntryName, entry.EntryName) || !SameView(again.AttributeText, entry.AttributeText) ||
      !SameView(again.SizeText, entry.SizeText) || again.IsDirectory != entry.IsDirectory) {
    return "an entry line parses again to other fields";
  }
  // EndsInDateField has to come first, because the subtraction would wrap round on a line shorter
  // than the field.
  if (!EndsInDateField(line) || !SameView(client.DateField, line.substr(line.size() - TrailingFieldWidth))) {
    return "an entry line without its date field";
  }
  if (!line.starts_with("  ") || entry.EntryName.empty() || entry.AttributeText.empty() ||
      !AllOf(entry.AttributeText, IsLetterByte) || entry.SizeText.empty() ||
      !AllOf(entry.SizeText, IsDigitByte)) {
    return "an entry line not in the layout";
  }
  // The D may stand anywhere among the letters: "DH" must be a directory and "AH" must not.
  if (entry.IsDirectory != (entry.AttributeText.find('D') != std::string_view::npos)) {
    return "an entry line a directory without a D, or a file with one";
  }
  const bool dotted = ClassifyLine(line) == LineClass::DotEntry;
  if (client.PassedOverByUnclist != dotted) {
    return "an entry line passed over by unclist, or not, against the line's class";
  }
  const std::string_view name = entry.EntryName;
  // The "." and ".." of a directory must come as another kind than Entry; IsOwnDot looks for the
  // first of them under PassedOver.
  if (dotted && (name == "." || name == "..") && entry.IsDirectory) {
    return "the listing's own dot entry taken for an entry";
  }
  return {};
}

// What is wrong with one line's outcome; empty when nothing.
std::string OutcomeFault(std::string_view line, const LineOutcome& outcome) {
  const ClientLine& client = outcome.Line;
  if (outcome.Keep && outcome.Refused) {
    return "a line kept and refused";
  }
  std::string_view status;
  std::string_view pattern;
  // Compared for equality, so a summary missed and another line taken for a summary are both
  // caught.
  if ((client.Kind == ClientLineKind::Summary) != IsSummaryLine(line)) {
    return "the summary line told wrong";
  }
  if (!outcome.Refused &&
      (client.Kind == ClientLineKind::ClientError) != IsClientErrorLine(line, status, pattern)) {
    return "the client's error line told wrong";
  }
  if (outcome.Keep &&
      (client.Kind == ClientLineKind::Summary || client.Kind == ClientLineKind::ClientError)) {
    return "the client's own line kept";
  }
  if (client.Kind == ClientLineKind::Entry) {
    return EntryFault(line, client);
  }
  return {};
}

// Serves both as the text of a report and as the key by which SameRuns compares two checks. A
// count that is not written here can differ between runs unnoticed.
std::string CountsText(const ListingCheck& check) {
  const ListingCounts& c = check.Counts;
  std::string text;
  for (const std::uint64_t value :
       {c.Lines, c.Entries, c.Files, c.Directories, c.FileBytes, c.Flagged, c.ClientErrors, c.PassedOverFiles,
        c.HeaderFaults, c.LinesLeftOut, c.OtherShareLines, c.NulBytes}) {
    text.append(std::to_string(value)).push_back(' ');
  }
  text.append(c.ShareNotListed ? "share-not-listed " : "").append(check.Refused ? "refused " : "");
  text.append("end ").append(std::to_string(static_cast<int>(check.End)));
  text.append(" accepted ").append(check.AcceptedRoot);
  return text;
}

// size's digits as a number, at most UINT64_MAX.
std::uint64_t SizeOf(std::string_view digits) noexcept {
  // Stops at the limit instead of wrapping: for 18446744073709551616 the value reaches
  // 18446744073709551610 and adding the last 6 overflows, which gives UINT64_MAX. No digits give
  // 0.
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::numeric_limits<std::uint64_t>::max();
    }
  }
  return value;
}

// What the per-line run found as it went.
struct Tally {
  // Each entry is also counted in exactly one of Files, Directories and PassedOver.
  std::uint64_t Entries = 0;
  std::uint64_t Files = 0;
  std::uint64_t Directories = 0;
  std::uint64_t PassedOver = 0;
  std::uint64_t FileBytes = 0;
  // Lines not in the layout; together with Headers.Faults they make up the flagged lines.
  std::uint64_t Layout = 0;
  std::uint64_t Errors = 0;
  std::uint64_t LeftOut = 0;
  std::uint64_t OtherShare = 0;
  bool ShareNotListed = false;
  HeaderModel Headers;
  std::string Fault;
};

// Whether the outcome is what the line's fate makes of it: a repeat is neither kept nor
// filed; another share's line is kept but never filed; the client's own lines are never
// kept.
bool AsFateSays(const LineOutcome& outcome, Fate fate) noexcept {
  const ClientLineKind kind = outcome.Line.Kind;
  const bool clients = kind == ClientLineKind::Summary || kind == ClientLineKind::ClientError;
  // The outcome's LeftOut is set for both fates other than Own. An own entry is thus not left out
  // and kept, another share's entry left out and kept, a repeat left out and not kept.
  return outcome.LeftOut == (fate != Fate::Own) && outcome.Keep == (fate != Fate::LeftOut && !clients);
}

void TallyLine(Tally& tally, std::string_view line, const LineOutcome& outcome, std::uint64_t number) {
  // Stepped for every line, also after a fault was found, because each header changes what the
  // model says of later lines.
  const Fate fate = ModelFate(tally.Headers, line, outcome.Line);
  // Only the first fault is kept, since later ones may just follow from it.
  if (tally.Fault.empty()) {
    tally.Fault = OutcomeFault(line, outcome);
    if (tally.Fault.empty() && !AsFateSays(outcome, fate)) {
      tally.Fault = "a line kept or left out otherwise than the header rules say (their fate " +
                    std::to_string(static_cast<int>(fate)) + ")";
    }
    if (!tally.Fault.empty()) {
      tally.Fault.append(" (line ")
          .append(std::to_string(number))
          .append(": ")
          .append(ShownText(line))
          .append(")");
    }
  }
  if (fate == Fate::LeftOut) {
    ++tally.LeftOut;
    return;
  }
  // No return here: another share's lines are counted as such and then again below by their kind.
  if (fate == Fate::OtherShare) {
    ++tally.OtherShare;
  }
  const ClientLine& client = outcome.Line;
  if (client.Kind == ClientLineKind::ClientError) {
    ++tally.Errors;
    // The literal is a backslash and a star. One such error is enough, and later lines do not
    // clear the flag.
    tally.ShareNotListed = tally.ShareNotListed || client.Pattern == "\\*";
  } else if (client.Kind == ClientLineKind::NotInLayout) {
    ++tally.Layout;
  } else if (client.Kind == ClientLineKind::Entry) {
    ++tally.Entries;
    // Directories are sorted out first, so PassedOver counts files alone, as PassedOverFiles does.
    if (client.Entry.IsDirectory) {
      ++tally.Directories;
    } else if (client.PassedOverByUnclist) {
      ++tally.PassedOver;
    } else {
      ++tally.Files;
      // On overflow the builtin stores the wrapped sum, so it is replaced by the maximum; any
      // later size above 0 overflows again and leaves it there.
      if (__builtin_add_overflow(tally.FileBytes, SizeOf(client.Entry.SizeText), &tally.FileBytes)) {
        tally.FileBytes = std::numeric_limits<std::uint64_t>::max();
      }
    }
  }
}

// The output line by line through CheckLine, each outcome looked at as it comes.
Run RunByLine(const FrontendCase& input, const Split& split, Tally& tally) {
  Run run;
  tally.Headers.Accepted = input.Root;
  run.Messages = Captured([&] {
    ListingCheck check = StartCheck(input.Root);
    std::uint64_t number = 0;
    for (const std::string& line : split.Lines) {
      const LineOutcome outcome = CheckLine(check, line);
      ++number;
      // A refused line adds nothing to Kept or the tally.
      if (outcome.Refused) {
        continue;
      }
      // Empty lines held back until now belong in front of the line that released them.
      for (std::uint64_t held = outcome.EmptyLinesFirst; held > 0; --held) {
        run.Kept.emplace_back();
      }
      if (check.Started) {
        TallyLine(tally, line, outcome, number);
      }
      if (outcome.Keep) {
        run.Kept.push_back(line);
      }
    }
    // No bytes pass through this splitter. It only carries the two facts about the output that
    // SplitOutput found to FinishCheck.
    LineSplitter ended;
    ended.NulBytes = split.NulBytes;
    ended.LastLineUnended = split.LastLineUnended;
    // Empty lines still held when the output ends come last.
    for (std::uint64_t held = FinishCheck(check, ended); held > 0; --held) {
      run.Kept.emplace_back();
    }
    run.Check = check;
    run.LastLineUnended = split.LastLineUnended;
  });
  return run;
}

std::string SameRuns(const Run& one, const Run& other, std::string_view what) {
  if (one.Kept != other.Kept) {
    return std::string(what) + ": other lines kept";
  }
  if (CountsText(one.Check) != CountsText(other.Check)) {
    return std::string(what) + ": other counts: " + CountsText(one.Check) + " against " +
           CountsText(other.Check);
  }
  if (one.Messages != other.Messages) {
    return std::string(what) + ": other messages:\n" + one.Messages + "against\n" + other.Messages;
  }
  // RunByLine takes this flag from SplitOutput, which reads to the end whatever the check decides,
  // so agreement is asked only for inputs not refused.
  if (!one.Check.Refused && one.LastLineUnended != other.LastLineUnended) {
    return std::string(what) + ": the last line's end told otherwise";
  }
  return {};
}

std::string MessagesFault(const Run& run) {
  std::string_view rest = run.Messages;
  std::uint64_t count = 0;
  const std::string head = std::string(CommandName()) + ": ";
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      return "a message without its line end";
    }
    const std::string_view message = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    ++count;
    if (!message.starts_with(head)) {
      return "a message that does not begin with the command's name: " + ShownText(message);
    }
    // Two shown texts take at most 2 * 200 * 4 = 1600 bytes, which leaves 448 for the words around
    // them.
    if (message.size() > LongestMessage) {
      return "a message of " + std::to_string(message.size()) + " bytes";
    }
    for (const char c : message) {
      // The cast keeps bytes from 0x80 up from counting as control bytes where char is signed.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        return "a control byte in a message: " + ShownText(message);
      }
    }
  }
  // The allowance grows with the files passed over, one message each, and with nothing else, so
  // thousands of bad lines cannot bring thousands of messages.
  const std::uint64_t most = 3 * LinesNamed + run.Check.Counts.PassedOverFiles + 12;
  if (count > most) {
    return std::to_string(count) + " messages";
  }
  return {};
}

std::string KeptFault(const Run& run) {
  std::uint64_t ownHeaders = 0;
  for (const std::string& line : run.Kept) {
    // The length is given because a plain literal would end at its NUL and leave that byte
    // untested.
    if (line.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) {
      return "a kept line holds LF, CR or NUL: " + ShownText(line);
    }
    const ClientLine client = ClassifyClientLine(line);
    if (client.Kind == ClientLineKind::Summary || client.Kind == ClientLineKind::ClientError) {
      return "the client's own line kept: " + ShownText(line);
    }
    // The counter goes up only for headers of the accepted root; another share's header may be
    // kept more than once.
    if (client.Kind == ClientLineKind::ShareHeader && SameShareRoot(line, run.Check.AcceptedRoot) &&
        ++ownHeaders > 1) {
      return "the share's own header kept twice: " + ShownText(line);
    }
  }
  if (run.Check.Refused && !run.Kept.empty()) {
    return "lines kept from a refused input";
  }
  return {};
}

std::string CountsFault(const Run& run, const Tally& tally) {
  const ListingCounts& c = run.Check.Counts;
  if (c.Files + c.Directories + c.PassedOverFiles != c.Entries || c.Entries != tally.Entries ||
      c.Files != tally.Files || c.Directories != tally.Directories || c.PassedOverFiles != tally.PassedOver) {
    return "the entries counted otherwise than the lines show: " + CountsText(run.Check);
  }
  if (c.FileBytes != tally.FileBytes) {
    return "the files' bytes added otherwise: " + std::to_string(tally.FileBytes) + " against " +
           CountsText(run.Check);
  }
  // One repeated header and two lines not in the layout must give one header fault and three
  // flagged lines.
  if (c.HeaderFaults != tally.Headers.Faults || c.Flagged != c.HeaderFaults + tally.Layout) {
    return "the flagged lines counted otherwise: " + std::to_string(tally.Headers.Faults) +
           " header faults, " + std::to_string(tally.Layout) + " lines not in the layout, against " +
           CountsText(run.Check);
  }
  if (c.ClientErrors != tally.Errors || c.LinesLeftOut != tally.LeftOut ||
      c.OtherShareLines != tally.OtherShare || c.ShareNotListed != tally.ShareNotListed) {
    return "the client's errors or the lines left out counted otherwise: " + CountsText(run.Check);
  }
  return {};
}

std::string EndFault(const Run& run, const Split& split, const Tally& tally) {
  const ListingCheck& check = run.Check;
  std::string_view last;
  for (const std::string& line : split.Lines) {
    // Ends as the last line that is not empty, or stays empty when there is none.
    last = line.empty() ? last : std::string_view(line);
  }
  // The cases below go by rank: a closing summary wins over client errors, and client errors count
  // only when the last line has its line end. Whatever fits none of them is cut short.
  ListingEnd expected = ListingEnd::CutShort;
  if (last.empty()) {
    expected = ListingEnd::Empty;
  } else if (IsSummaryLine(last) && tally.Headers.SummaryLast) {
    expected = ListingEnd::Complete;
  } else if (check.Counts.ClientErrors != 0 && !split.LastLineUnended) {
    expected = ListingEnd::Unconfirmed;
  }
  if (check.End != expected) {
    return "the listing's end told as " + std::to_string(static_cast<int>(check.End)) + ", not " +
           std::to_string(static_cast<int>(expected));
  }
  if (check.Counts.NulBytes != split.NulBytes || check.Counts.Lines != split.Lines.size()) {
    return "the lines or the NUL bytes counted otherwise: " + CountsText(check);
  }
  return {};
}

// The root rule: a root given is the accepted one; without one the first line that is
// not empty must be a share header, which becomes the accepted root.
std::string RootFault(const FrontendCase& input, const Run& run, const Split& split) {
  std::string_view first;
  for (const std::string& line : split.Lines) {
    if (!line.empty()) {
      first = line;
      break;
    }
  }
  // Two backslashes alone are no share header, hence the size test. An output of nothing but empty
  // lines is not refused.
  const bool refuse =
      input.Root.empty() && !first.empty() && !(first.size() > 2 && first.starts_with("\\\\"));
  if (run.Check.Refused != refuse) {
    return refuse ? "an input without a share header first not refused" : "an input refused";
  }
  if (refuse) {
    return {};
  }
  // Without a root and without any line that is not empty, the accepted root must be empty too.
  const std::string_view accepted = input.Root.empty() ? first : input.Root;
  if (run.Check.AcceptedRoot != accepted) {
    return "the accepted root is " + ShownText(run.Check.AcceptedRoot) + ", not " + ShownText(accepted);
  }
  return {};
}

// The order of the arguments is the order of precedence; all of them have been worked out before
// the call.
std::string FirstFault(std::initializer_list<std::string> faults) {
  for (const std::string& fault : faults) {
    if (!fault.empty()) {
      return fault;
    }
  }
  return {};
}

}  // namespace

FrontendCase DecodeFrontendInput(std::string_view data) {
  FrontendCase input;
  if (data.empty()) {
    return input;
  }
  // The bytes 0x22, 0x00, 0x04 mean the root in small letters and chunks of 1 and 5 bytes; what
  // follows them is the output.
  const auto first = static_cast<unsigned char>(data[0]);
  if ((first & RootGiven) != 0) {
    input.Root = (first & RootInCapitals) != 0 ? GivenRootInCapitals : GivenRoot;
  }
  std::size_t count = first & SizeCountBits;
  data.remove_prefix(1);
  // A count larger than the bytes that follow is cut down to them, and the output is then empty.
  count = count < data.size() ? count : data.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Gives 1 to 256, never the 0 that would keep RunCleaner's loop from ending.
    input.Sizes.push_back(static_cast<std::size_t>(static_cast<unsigned char>(data[i])) + 1);
  }
  // A view into data, so the case must not outlive the fuzzer's buffer.
  input.Output = data.substr(count);
  return input;
}

std::string FrontendDifference(const FrontendCase& input) {
  const Run whole = RunCleaner(input, true);
  const Run chunked = RunCleaner(input, false);
  const Split split = SplitOutput(input.Output);
  Tally tally;
  const Run byLine = RunByLine(input, split, tally);
  std::string fault =
      FirstFault({SameRuns(whole, chunked, "in chunks"), SameRuns(whole, byLine, "line by line"),
                  MessagesFault(whole), KeptFault(whole), RootFault(input, whole, split)});
  // The tally covers only lines that were accepted, so it is compared only when nothing was
  // refused. By now SameRuns has found the runs alike, so it does not matter that one check takes
  // byLine and another whole.
  if (fault.empty() && !whole.Check.Refused) {
    fault = FirstFault({tally.Fault, CountsFault(byLine, tally), EndFault(whole, split, tally)});
  }
  if (fault.empty()) {
    return {};
  }
  return "front end: " + fault + "\n  root given: " + std::string(input.Root) +
         "\n  output: " + ShownText(input.Output, 4096) + "\n  messages:\n" + whole.Messages;
}

}  // namespace unclist::harness
