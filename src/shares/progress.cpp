#include "shares/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command/command.h"
#include "command/decimal.h"
#include "command/stop_signals.h"
#include "frontend/listing_check.h"
#include "records/records.h"

namespace unclist {
namespace {

// A byte that continues a UTF-8 character, not one that begins it.
constexpr unsigned char ContinuationMask = 0xC0;
constexpr unsigned char ContinuationBits = 0x80;
constexpr unsigned short AssumedColumns = 80;
constexpr unsigned short AssumedRows = 24;
constexpr std::string_view EraseRow = "\033[A\r\033[K";  // up a row, then that row erased

// When a share's client was last seen to print.
struct Seen {
  std::string Root;
  std::uint64_t Listed = 0;
  timespec Since{};
};

struct Drawing {
  bool Started = false;
  timespec RunStarted{};
  unsigned short Columns = AssumedColumns;
  unsigned short Rows = AssumedRows;
  std::string Lines;                // what is drawn, each line ended by LF
  std::vector<std::size_t> Widths;  // the characters of each line drawn
  unsigned short DrawnColumns = AssumedColumns;
  std::vector<Seen> Sightings;
};

Drawing The;

bool IsContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & ContinuationMask) == ContinuationBits;
}

void AskSize() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    The.Columns = size.ws_col;
    The.Rows = size.ws_row > 0 ? size.ws_row : AssumedRows;
  }
}

std::size_t Characters(std::string_view line) {
  return static_cast<std::size_t>(
      std::count_if(line.begin(), line.end(), [](char byte) { return !IsContinuation(byte); }));
}

// The rows the lines drawn take now. A terminal that became narrower than when they were
// drawn wraps each into the rows it now needs (a terminal that reflows its lines on a
// resize; most do); a character is taken as a column, so a wide one may leave the end of
// a line unerased, never a message erased.
std::size_t RowsDrawn() {
  std::size_t rows = 0;
  for (const std::size_t width : The.Widths) {
    rows +=
        The.Columns >= The.DrawnColumns || width <= The.Columns ? 1 : (width + The.Columns - 1) / The.Columns;
  }
  return rows;
}

void AppendErasing(std::string& text) {
  for (std::size_t row = RowsDrawn(); row > 0; --row) {
    text.append(EraseRow);
  }
}

long SecondsBetween(const timespec& from, const timespec& to) { return to.tv_sec - from.tv_sec; }

// H:MM:SS, or M:SS below an hour.
std::string Elapsed(long seconds) {
  const auto total = static_cast<std::uint64_t>(std::max(0L, seconds));
  const std::uint64_t hours = total / 3600;
  const std::uint64_t minutes = total / 60 % 60;
  const std::uint64_t rest = total % 60;
  std::string text;
  if (hours > 0) {
    text.append(Decimal(hours)).append(minutes < 10 ? ":0" : ":");
  }
  text.append(Decimal(minutes)).append(rest < 10 ? ":0" : ":").append(Decimal(rest));
  return text;
}

// line, cut to the terminal's width less one column (a line that fills the last column
// leaves some terminals' cursor waiting to wrap), at the start of a character: a byte for
// a column, which no UTF-8 character is narrower than.
void AddLine(std::string& lines, std::vector<std::size_t>& widths, std::string line) {
  const std::size_t room = The.Columns > 1 ? The.Columns - 1U : 1U;
  if (line.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && IsContinuation(line[cut])) {
      --cut;
    }
    line.resize(cut);
  }
  widths.push_back(Characters(line));
  lines.append(line).push_back('\n');
}

// The time since share's client last printed, by what was seen of it at the drawing
// before; seen is what this drawing sees.
long Silence(const ShareProgress& share, const timespec& now, std::vector<Seen>& seen) {
  Seen mark{std::string(share.Root), share.Listed, now};
  for (const Seen& before : The.Sightings) {
    if (before.Root == share.Root && before.Listed == share.Listed) {
      mark.Since = before.Since;
      break;
    }
  }
  seen.push_back(mark);
  return SecondsBetween(mark.Since, now);
}

std::string ShareLine(const ShareProgress& share, const timespec& now, std::vector<Seen>& seen) {
  const long seconds = SecondsBetween(share.Started, now);
  std::string line = "  " + ShownText(share.Root, share.Root.size()) + ": ";
  line.append(Decimal(share.Files)).append(share.Files == 1 ? " file, " : " files, ");
  line.append(HumanSize(ExactTotal{share.Bytes, {}})).append(", ");
  line.append(Decimal(seconds > 0 ? share.Files / static_cast<std::uint64_t>(seconds) : share.Files));
  line.append(" files/s, ").append(Elapsed(seconds));
  const long silence = Silence(share, now, seen);
  if (silence >= StalledSeconds) {
    line.append(", stalled for ").append(Elapsed(silence));
  }
  return line;
}

// The message written above the drawing, or the drawing redrawn (message empty): one
// write. Without memory for it, the message is still written, and the drawing forgotten.
void Redraw(std::string_view message, const std::string& lines) noexcept {
  try {
    std::string text;
    AppendErasing(text);
    text.append(message).append(lines);
    (void)WriteAll(STDERR_FILENO, text.data(), text.size());
  } catch (...) {
    (void)WriteAll(STDERR_FILENO, message.data(), message.size());
    The.Widths.clear();  // what was drawn stays above the message, never erased
    The.Lines.clear();
  }
}

// A message above the drawing, which is erased by the terminal's size now and drawn again
// as it was (the next drawing cuts its lines to the new width).
void WriteAbove(std::string_view message) noexcept {
  if (WindowSizeChanged()) {
    AskSize();
  }
  Redraw(message, The.Lines);
}

}  // namespace

void ShowProgress(std::size_t done, std::size_t total, std::span<const ShareProgress> running) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (!The.Started) {
    The.Started = true;
    The.RunStarted = now;
    WatchWindowSize();
    AskSize();
    SetMessageWriter(WriteAbove);
  } else if (WindowSizeChanged()) {
    AskSize();
  }
  std::string lines;
  std::vector<std::size_t> widths;
  AddLine(lines, widths,
          std::string(CommandName()) + ": " + Decimal(done) + " of " + Decimal(total) +
              (total == 1 ? " share done, " : " shares done, ") + Decimal(running.size()) + " running, " +
              Elapsed(SecondsBetween(The.RunStarted, now)));
  // A row is left for the line the cursor waits on; a row for those not shown.
  const std::size_t room = The.Rows > 3 ? The.Rows - 2U : 1U;
  const std::size_t shown = running.size() <= room ? running.size() : room - 1;
  std::vector<Seen> seen;
  for (std::size_t index = 0; index < running.size(); ++index) {
    const std::string line = ShareLine(running[index], now, seen);
    if (index < shown) {
      AddLine(lines, widths, line);
    }
  }
  if (shown < running.size()) {
    AddLine(lines, widths, "  and " + Decimal(running.size() - shown) + " more running");
  }
  The.Sightings = std::move(seen);
  std::string text;
  AppendErasing(text);
  text.append(lines);
  (void)WriteAll(STDERR_FILENO, text.data(), text.size());
  The.Lines = std::move(lines);
  The.Widths = std::move(widths);
  The.DrawnColumns = The.Columns;
}

void EndProgress() noexcept {
  if (!The.Started) {
    return;
  }
  SetMessageWriter(nullptr);
  Redraw({}, {});
  The.Lines.clear();
  The.Widths.clear();
  The.Started = false;
}

}  // namespace unclist
