/*
 * Writes and reads back the small text that tells how a share's listing ended, and decides from it
 * whether the kept listing can stand in for a new one. KeptOutcomeText and TakeLine share the key
 * names, so what one writes the other parses. KeptListingWhole reads the outcome first, as it is
 * short, and sends the listing through the cleaner only when the outcome allows it. A file that
 * cannot be opened, read or parsed makes the answer false, and the share is then listed again.
 */
#include "shares/resume.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "command/decimal.h"
#include "frontend/listing_check.h"

namespace unclist {
namespace {

constexpr std::size_t ReadSize = std::size_t{256} * 1024;
// An outcome file is a few short lines: a longer one is not one this command wrote.
constexpr std::size_t MostOutcomeBytes = 4096;

// A key renamed here makes TakeLine refuse outcome files written under the old name, so those
// shares are listed again.
constexpr std::string_view OutcomeKey = "outcome";
constexpr std::string_view FilesKey = "files";
constexpr std::string_view RecordsKey = "records";
constexpr std::string_view BytesKey = "bytes";
constexpr std::string_view NotListedKey = "directories not listed";
constexpr std::string_view PassedOverKey = "files passed over";
constexpr std::string_view FlaggedKey = "lines flagged";
constexpr std::string_view ClientKey = "client status";
constexpr std::string_view Separator = ": ";

void AddLine(std::string& text, std::string_view key, std::string_view value) {
  text.append(key).append(Separator).append(value).append("\n");
}

bool ReadFile(const std::string& path, std::string& text, std::size_t most) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  char chunk[MostOutcomeBytes];
  ssize_t got = 0;
  do {
    got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
    }
  } while ((got > 0 || (got < 0 && errno == EINTR)) && text.size() <= most);
  ::close(fd);
  // Only a read that reached the end leaves got at 0. A file of 5000 bytes gives 4096, then 904;
  // the text is then past most, the loop stops with got at 904, and the file is refused.
  return got == 0;
}

bool TakeNumber(std::string_view value, std::uint64_t& number) {
  return ReadDecimal(value, number) == DecimalRead::Fits;
}

// One "NAME: VALUE" line into outcome; false when it is not one of its lines.
bool TakeLine(std::string_view line, KeptOutcome& outcome) {
  // Split at the first separator, so a value may itself hold ": ".
  const std::size_t at = line.find(Separator);
  if (at == std::string_view::npos) {
    return false;
  }
  const std::string_view key = line.substr(0, at);
  const std::string_view value = line.substr(at + Separator.size());
  if (key == OutcomeKey) {
    outcome.Outcome = value;
    return true;
  }
  if (key == BytesKey) {
    // A sum of sizes may pass 2^64: digits, as many as it takes.
    outcome.Bytes = value;
    // all_of holds for an empty value, so that is refused apart.
    return !value.empty() && std::ranges::all_of(value, IsDecimalDigit);
  }
  if (key == ClientKey) {
    outcome.Client = value;
    return true;
  }
  const std::pair<std::string_view, std::uint64_t*> numbers[] = {{FilesKey, &outcome.Files},
                                                                 {RecordsKey, &outcome.Records},
                                                                 {NotListedKey, &outcome.NotListed},
                                                                 {PassedOverKey, &outcome.PassedOver},
                                                                 {FlaggedKey, &outcome.Flagged}};
  for (const auto& [name, number] : numbers) {
    if (key == name) {
      return TakeNumber(value, *number);
    }
  }
  return false;
}

bool ReadOutcome(const std::string& path, KeptOutcome& outcome) {
  std::string text;
  // A file cut inside its last line lacks the final line end and is refused, as is an empty one.
  if (!ReadFile(path, text, MostOutcomeBytes) || !text.ends_with('\n')) {
    return false;
  }
  std::string_view rest = text;
  for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    if (!TakeLine(rest.substr(0, end), outcome)) {
      return false;
    }
    rest.remove_prefix(end + 1);
  }
  return true;
}

// The kept listing read through the front end as the run reads a client's output, its
// messages sent nowhere: they were said when it was listed, and are said again if it is
// converted. False when it cannot be read.
bool CheckKeptListing(const std::string& root, const std::string& path, ListingCheck& check) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  // This redirects standard error for the whole process, so nothing else may need it until it is
  // put back below.
  const int errors = ::dup(STDERR_FILENO);
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // dup2 comes last: when any of the three fails, standard error is still the old one and only
  // descriptors need closing.
  if (errors < 0 || nowhere < 0 || ::dup2(nowhere, STDERR_FILENO) < 0) {
    for (const int open : {fd, errors, nowhere}) {
      if (open >= 0) {
        ::close(open);
      }
    }
    return false;
  }
  ListingCleaner cleaner = StartClean(root);
  std::vector<char> buffer(ReadSize);
  bool read = true;
  auto drop = [](std::string_view) {};
  while (true) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      read = got == 0;
      break;
    }
    CleanBytes(cleaner, std::string_view(buffer.data(), static_cast<std::size_t>(got)), drop);
  }
  // Run before standard error is restored, so that a message about the listing's end is dropped
  // too.
  FinishClean(cleaner, drop);
  (void)::dup2(errors, STDERR_FILENO);
  ::close(errors);
  ::close(nowhere);
  ::close(fd);
  check = cleaner.Check;
  return read;
}

}  // namespace

std::string KeptOutcomeText(const KeptOutcome& outcome) {
  std::string text;
  AddLine(text, OutcomeKey, outcome.Outcome);
  AddLine(text, FilesKey, Decimal(outcome.Files));
  AddLine(text, RecordsKey, Decimal(outcome.Records));
  AddLine(text, BytesKey, outcome.Bytes);
  AddLine(text, NotListedKey, Decimal(outcome.NotListed));
  AddLine(text, PassedOverKey, Decimal(outcome.PassedOver));
  AddLine(text, FlaggedKey, Decimal(outcome.Flagged));
  AddLine(text, ClientKey, outcome.Client);
  return text;
}

// outcome may be filled, wholly or in part, even when the answer is false.
bool KeptListingWhole(const std::string& root, const std::string& listingPath, const std::string& outcomePath,
                      KeptOutcome& outcome) {
  if (!ReadOutcome(outcomePath, outcome)) {
    return false;
  }
  const bool saysGaps = outcome.Outcome == "complete with gaps";
  // Records must equal files: 1000 files with 998 records means the conversion fell short.
  if ((outcome.Outcome != "complete" && !saysGaps) || outcome.Flagged != 0 ||
      outcome.Records != outcome.Files) {
    return false;
  }
  ListingCheck check;
  if (!CheckKeptListing(root, listingPath, check)) {
    return false;
  }
  const ListingCounts& counts = check.Counts;
  // Without gaps only the Complete end will do; with gaps ListingComplete decides. The gaps must
  // agree both ways: a listing with gaps under an outcome of "complete" is refused, as is the
  // reverse.
  const bool ended = saysGaps ? ListingComplete(check) : check.End == ListingEnd::Complete;
  return ended && CheckClean(check) && ListingHasGaps(check) == saysGaps && counts.Files == outcome.Files &&
         counts.ClientErrors == outcome.NotListed && counts.PassedOverFiles == outcome.PassedOver;
}

}  // namespace unclist
