#include "shares/share_jobs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "command/child_process.h"
#include "command/command.h"
#include "command/decimal.h"
#include "command/output_file.h"
#include "command/stop_signals.h"
#include "frontend/listing_check.h"
#include "grammar/share_root.h"
#include "records/records.h"
#include "runtime/report_format.h"
#include "shares/progress.h"
#include "shares/resume.h"
#include "shares/share_inventory.h"

namespace unclist {
namespace {

constexpr std::size_t ReadSize = std::size_t{256} * 1024;
constexpr int PipeSize = 1024 * 1024;
// The cleaned listings waiting for unclist, over all the shares running: each share's
// client is not read while more than its part waits. A share's buffer holds at most its
// part, as much again taken by unclist and not yet dropped, and one read's lines (a read
// is at most a part): three parts, and a line longer than that.
constexpr std::size_t PendingBudget = std::size_t{3} * 1024 * 1024;
constexpr std::size_t MinPending = std::size_t{16} * 1024;
constexpr std::size_t MaxPending = std::size_t{2} * 1024 * 1024;
// A process the client started that holds its output open after the client exited, or
// stays in its group after the output ended, has this long before its group is stopped.
constexpr long GraceMilliseconds = 1000;
constexpr long ProgressMilliseconds = 250;
// The client's lines on standard error repeated after the share, at most this many; a
// line is cut (ShownText) at ShownErrorBytes, and one that long without an end is shown
// as it is so far.
constexpr std::uint64_t ErrorLinesShown = 20;
constexpr std::size_t ShownErrorBytes = 200;
constexpr std::size_t HeldErrorBytes = 4096;
// A full pipe to unclist is refilled this long after it was found full: 1 MiB lasts
// unclist about 10 ms.
constexpr int RefillMilliseconds = 2;
// Without pidfds the loop looks for ended children this often.
constexpr int ReapMilliseconds = 5;
// --retries: the pause before a failed share's second try, doubled for each try after.
constexpr long FirstRetryMilliseconds = 1000;
constexpr long MostRetryMilliseconds = 30000;

struct Child {
  pid_t Pid = -1;
  int Pidfd = -1;
  bool Reaped = false;
  int Status = 0;  // the wait status
  timespec ReapedAt{};
  // Its group stays registered until no process of it is left: a grandchild may be.
  bool GroupLeft = false;
  bool GroupKilled = false;
};

enum class ShareState { Waiting, Running, Done };

struct Share {
  std::string Root;
  ShareState State = ShareState::Waiting;
  Child Client;
  Child Converter;
  int FromClient = -1;
  int FromClientErrors = -1;  // the client's standard error
  std::string ErrorsHeld;     // the start of its line not yet ended
  std::uint64_t ErrorLines = 0;
  int ToConverter = -1;
  std::string Pending;  // cleaned listing; unclist took [0, PendingAt)
  std::size_t PendingAt = 0;
  std::size_t PendingLimit = MaxPending;  // its part of PendingBudget
  bool ConverterGone = false;             // unclist stopped reading
  bool OutputStopped = false;             // the client's output was ended by this command
  bool Full = false;                      // its pipe was full at FullSince
  timespec FullSince{};
  ListingCleaner Cleaner;
  std::string Prefix;  // "ROOT: ", before the front end's messages
  std::uint64_t BytesRead = 0;
  // Where unclist's records go: the records' own file from PartStart on, or Spool.
  bool Spooled = false;
  OutputFile Spool;
  off_t PartStart = 0;
  // --keep-listings
  std::string KeptPath;
  OutputFile Kept;
  std::string KeptErrorsPath;  // the client's standard error, kept beside its listing
  OutputFile KeptErrors;
  bool Failed = false;
  bool Gaps = false;   // complete but for directories not listed or files passed over
  std::string Reason;  // why it failed, the first fault found; or its gaps
  // What unclist wrote for it, counted once it ended: its records and their sizes.
  std::uint64_t Records = 0;
  ExactTotal Bytes;
  timespec StartedAt{};
  timespec EndedAt{};
  // --keep-listings' outcome and --resume; --share-timeout, --stall-timeout, --retries.
  std::string KeptOutcomePath;
  bool Resumed = false;       // this try converts the kept listing: no client runs
  std::string KeptClient;     // the client's status its kept outcome gives
  unsigned Tries = 0;         // listings of the share begun in this run
  timespec RetryAt{};         // a share failed and waiting: when it starts again
  timespec LastOutputAt{};    // the client's last output, on either stream
  bool LimitReached = false;  // its client's group was ended for a limit
};

// The share fails; the first reason found is the one its summary row gives.
void Fail(Share& share, std::string_view reason) {
  share.Failed = true;
  if (share.Reason.empty()) {
    share.Reason = reason;
  }
}

struct Run {
  const SharesArguments* Arguments = nullptr;
  std::vector<Share> Shares;
  OutputFile Records;
  OutputFile Summary;     // --summary FILE
  bool Deferred = false;  // a stop signal is taken in the loop, so the summary is written
  std::size_t Next = 0;   // the next share to start
  std::size_t Head = 0;   // the first share whose records are not all in Records
  std::size_t Running = 0;
  bool StopStarting = false;  // unclist failed: no share starts any more
  bool Gathering = true;      // the records can still be gathered
  bool Terminal = false;
  bool RecordsExisted = false;  // RECORDS was there when the run began
  timespec LastProgress{};
  int DevNull = -1;
  ShareInventory Inventory;  // --sqlite, --csv
};

std::size_t IndexOf(const Run& run, const Share& share) {
  return static_cast<std::size_t>(&share - run.Shares.data());
}

void AppendLine(std::string& to, std::string_view line) {
  to.append(line);
  to.push_back('\n');
}

std::string ErrorText(int error) { return std::strerror(error); }

std::string Plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return Decimal(count) + " " + std::string(count == 1 ? one : many);
}

// A message of the run: above the progress while it is drawn (progress.h).
void Say(Run& /*run*/, std::initializer_list<std::string_view> parts) { Message(parts); }

timespec Now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

long MillisecondsSince(const timespec& then) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
}

void DrawProgress(Run& run) {
  std::vector<ShareProgress> running;
  std::size_t done = 0;
  for (const Share& share : run.Shares) {
    done += share.State == ShareState::Done ? 1 : 0;
    if (share.State == ShareState::Running) {
      const ListingCounts& counts = share.Cleaner.Check.Counts;
      running.push_back({share.Root, counts.Files, counts.FileBytes, share.BytesRead, share.StartedAt});
    }
  }
  ShowProgress(done, run.Shares.size(), running);
  ::clock_gettime(CLOCK_MONOTONIC, &run.LastProgress);
}

// Starts the program at path with the arguments words[1...] (words[0] names it) and the
// streams asked for, this process's standard error, as the kit starts a child: leading a
// process group of its own, registered for a stop.
bool Spawn(const std::string& path, const std::vector<std::string>& words, ChildStreams& streams,
           Child& child) {
  std::vector<const char*> argv;
  argv.reserve(words.size() + 1);
  argv.push_back(path.c_str());
  for (std::size_t index = 1; index < words.size(); ++index) {
    argv.push_back(words[index].c_str());
  }
  argv.push_back(nullptr);
  child.Pid = StartPipedChild(argv.data(), environ, streams);
  if (child.Pid < 0) {
    return false;
  }
  child.Pidfd = OpenPidfd(child.Pid);
  return true;
}

// Reaps child when it has ended; true once it is reaped.
bool Reap(Child& child) {
  if (child.Reaped) {
    return true;
  }
  const StopSignalsBlocked blocked;
  int status = 0;
  const pid_t reaped = ::waitpid(child.Pid, &status, WNOHANG);
  if (reaped != child.Pid) {
    return false;
  }
  child.Reaped = true;
  child.Status = status;
  child.ReapedAt = Now();
  if (child.Pidfd >= 0) {
    ::close(child.Pidfd);
    child.Pidfd = -1;
  }
  return true;
}

// Once child was reaped: true when no process of its group is left (the group is then
// forgotten). A process left in it (this command reaps those orphaned there) is sent
// SIGKILL with its group GraceMilliseconds after the child was reaped.
bool GroupEnded(Child& child) {
  if (child.Pid <= 0 || child.GroupLeft) {
    return true;
  }
  if (!child.Reaped) {
    return false;
  }
  while (::waitpid(-child.Pid, nullptr, WNOHANG) > 0) {
  }
  if (GroupGone(child.Pid)) {
    UnregisterChildGroup(child.Pid);
    child.GroupLeft = true;
    return true;
  }
  if (!child.GroupKilled && MillisecondsSince(child.ReapedAt) >= GraceMilliseconds) {
    (void)::kill(-child.Pid, SIGKILL);
    child.GroupKilled = true;
  }
  return false;
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

void SetNonBlocking(int fd) { (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Opens the files a share's listing is kept in (--keep-listings), and takes away the
// outcome of the listing it replaces, which no longer tells of what will be kept.
bool BeginKeeping(Run& run, Share& share) {
  (void)::unlink(share.KeptOutcomePath.c_str());
  if (!OpenOutputFile(share.Kept, share.KeptPath)) {
    Say(run, {share.Root, ": cannot keep its listing in ", share.KeptPath, ": ",
              OutputFileFailure(share.Kept, errno)});
    return false;
  }
  if (!OpenOutputFile(share.KeptErrors, share.KeptErrorsPath)) {
    Say(run, {share.Root, ": cannot keep its client's messages in ", share.KeptErrorsPath, ": ",
              OutputFileFailure(share.KeptErrors, errno)});
    return false;
  }
  return true;
}

// A resumed share's "client": its kept listing, read as the client's output would be (a
// regular file is always ready); no process, no standard error.
bool OpenKeptListing(Share& share, ChildStreams& streams) {
  streams.Out = ::open(share.KeptPath.c_str(), O_RDONLY | O_CLOEXEC);
  streams.Err = -1;
  share.Client = Child{};
  share.Client.Pid = 0;
  share.Client.Reaped = true;
  share.Client.GroupLeft = true;
  return streams.Out >= 0;
}

bool StartShare(Run& run, Share& share) {
  const SharesArguments& arguments = *run.Arguments;
  int output = run.Records.Descriptor;
  if (&share != &run.Shares[run.Head]) {
    if (!OpenOutputFile(share.Spool, run.Records.Target)) {
      Say(run, {share.Root, ": cannot create a file beside ", run.Records.Target, ": ",
                OutputFileFailure(share.Spool, errno)});
      return false;
    }
    share.Spooled = true;
    output = share.Spool.Descriptor;
  } else {
    share.PartStart = ::lseek(output, 0, SEEK_END);
  }
  if (!share.KeptPath.empty() && !share.Resumed && !BeginKeeping(run, share)) {
    return false;
  }
  StartListing(run.Inventory, IndexOf(run, share), share.Root, share.KeptPath);
  // unclist reads the cleaned listing from a pipe and writes its records into output.
  ChildStreams converterStreams;
  converterStreams.Out = output;
  converterStreams.Piped = PipeInput;
  converterStreams.PipeCapacity = PipeSize;
  if (!Spawn(arguments.Converter, {"unclist"}, converterStreams, share.Converter)) {
    if (converterStreams.PipeFailed) {
      Say(run, {share.Root, ": cannot make a pipe: ", ErrorText(errno)});
      return false;
    }
    Say(run, {share.Root, ": cannot start ", arguments.Converter, ": ", ErrorText(errno)});
  }
  const bool converter = share.Converter.Pid > 0;
  // The client reads nothing, and writes its listing into a pipe to this process.
  ChildStreams clientStreams;
  clientStreams.In = run.DevNull;
  clientStreams.Piped = PipeOutput | PipeErrors;
  clientStreams.PipeCapacity = PipeSize;
  std::vector<std::string> words = arguments.Client;
  words.front() = arguments.ClientName;
  words.push_back(share.Root);
  const bool client =
      converter && (share.Resumed ? OpenKeptListing(share, clientStreams)
                                  : Spawn(arguments.Client.front(), words, clientStreams, share.Client));
  if (converter && !client) {
    if (clientStreams.PipeFailed) {
      Say(run, {share.Root, ": cannot make a pipe: ", ErrorText(errno)});
      run.StopStarting = true;
    } else {
      Say(run, {share.Root, ": cannot start ", arguments.ClientName, ": ", ErrorText(errno)});
    }
  }
  if (converter) {
    share.ToConverter = converterStreams.In;
    SetNonBlocking(share.ToConverter);
  }
  if (client) {
    share.FromClient = clientStreams.Out;
    SetNonBlocking(share.FromClient);
    share.FromClientErrors = clientStreams.Err;
    if (share.FromClientErrors >= 0) {
      SetNonBlocking(share.FromClientErrors);
    }
  }
  share.State = ShareState::Running;
  share.StartedAt = Now();
  share.LastOutputAt = share.StartedAt;
  share.Tries += share.Resumed ? 0 : 1;
  ++run.Running;
  if (!client) {
    // What was started ends at once: its input closes.
    Fail(share, "the client could not be started");
    share.Client.Reaped = true;
    if (!converter) {
      share.Converter.Reaped = true;
    }
    CloseDescriptor(share.FromClient);
    CloseDescriptor(share.FromClientErrors);
    CloseDescriptor(share.ToConverter);
    return true;
  }
  share.Prefix = share.Root + ": ";
  share.Cleaner = StartClean(share.Root, share.Prefix);
  share.PendingLimit = std::clamp(PendingBudget / arguments.Jobs, MinPending, MaxPending);
  share.Pending.reserve(3 * share.PendingLimit);
  share.Pending.append(RootLine(share.Cleaner)).append("\n");
  return true;
}

std::size_t Unconsumed(const Share& share) { return share.Pending.size() - share.PendingAt; }

// Drops what unclist took once it is at least what still waits, so that moving the rest
// costs at most a byte for each byte taken; a buffer that a long line grew is given back.
void DropTaken(Share& share) {
  if (share.PendingAt == share.Pending.size()) {
    share.Pending.clear();
    share.PendingAt = 0;
  } else if (share.PendingAt >= Unconsumed(share)) {
    share.Pending.erase(0, share.PendingAt);
    share.PendingAt = 0;
  }
  const std::size_t room = 3 * share.PendingLimit;
  if (share.Pending.capacity() > 2 * room && share.Pending.size() - share.PendingAt <= share.PendingLimit) {
    std::string smaller;
    smaller.reserve(room);
    smaller.append(share.Pending, share.PendingAt);
    share.Pending.swap(smaller);
    share.PendingAt = 0;
  }
}

// Writes what waits for unclist, as much as its pipe takes. A reader that went away is
// EPIPE here, not a SIGPIPE that would end this command: that signal is blocked around the
// write and taken back if it came.
void FeedConverter(Share& share) {
  while (share.PendingAt < share.Pending.size() && !share.ConverterGone) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t previous;
    (void)::pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    const ssize_t written = ::write(share.ToConverter, share.Pending.data() + share.PendingAt,
                                    share.Pending.size() - share.PendingAt);
    const int error = errno;
    if (written < 0 && error == EPIPE) {
      const timespec none{0, 0};
      (void)::sigtimedwait(&pipe, nullptr, &none);
    }
    (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (written > 0) {
      share.PendingAt += static_cast<std::size_t>(written);
    } else if (written < 0 && (error == EAGAIN || error == EINTR)) {
      if (error == EAGAIN) {
        // Full: refilled after a pause, not at each page unclist takes, so that its reads
        // find no waiter to wake.
        share.FullSince = Now();
        share.Full = true;
        break;
      }
    } else {
      // unclist stopped reading: its status tells why.
      share.ConverterGone = true;
    }
  }
  if (share.ConverterGone) {
    share.Pending.clear();
    share.PendingAt = 0;
  }
  DropTaken(share);
  if (share.FromClient < 0 && share.Pending.empty()) {
    CloseDescriptor(share.ToConverter);
  }
}

void EndClientOutput(Run& run, Share& share) {
  CloseDescriptor(share.FromClient);
  FinishClean(share.Cleaner, [&share](std::string_view line) { AppendLine(share.Pending, line); });
  if (!share.Kept.Temporary.empty() && !CommitOutputFile(share.Kept)) {
    Say(run, {share.Root, ": cannot keep its listing in ", share.KeptPath, ": ",
              OutputFileFailure(share.Kept, errno), KeptIn(share.Kept, "; it is kept in ")});
    Fail(share, "its listing could not be kept");
  }
}

// One line of the client's standard error, repeated after the share (the first
// ErrorLinesShown of them), escaped and cut as the checks show a line.
void RepeatErrorLine(Run& run, Share& share, std::string_view line) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  if (++share.ErrorLines <= ErrorLinesShown) {
    Say(run, {share.Root, ": client: ", ShownText(line, ShownErrorBytes)});
  }
}

// The end of the client's standard error: the last line, a count of the lines not
// shown, and the kept copy committed.
void EndClientErrors(Run& run, Share& share) {
  CloseDescriptor(share.FromClientErrors);
  if (!share.ErrorsHeld.empty()) {
    RepeatErrorLine(run, share, share.ErrorsHeld);
    std::string().swap(share.ErrorsHeld);
  }
  if (share.ErrorLines > ErrorLinesShown) {
    Say(run, {share.Root, ": client: ", Decimal(share.ErrorLines - ErrorLinesShown),
              " more lines on standard error", share.KeptErrorsPath.empty() ? "" : ", kept in ",
              share.KeptErrorsPath});
  }
  if (!share.KeptErrors.Temporary.empty() && !CommitOutputFile(share.KeptErrors)) {
    Say(run, {share.Root, ": cannot keep its client's messages in ", share.KeptErrorsPath, ": ",
              OutputFileFailure(share.KeptErrors, errno), KeptIn(share.KeptErrors, "; they are kept in ")});
  }
}

void ReadClientErrors(Run& run, Share& share, std::vector<char>& buffer) {
  const ssize_t got = ::read(share.FromClientErrors, buffer.data(), buffer.size());
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
    return;
  }
  if (got <= 0) {
    EndClientErrors(run, share);
    return;
  }
  std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
  share.LastOutputAt = Now();
  if (!share.KeptErrors.Temporary.empty() && !WriteOutputFile(share.KeptErrors, bytes)) {
    Say(run, {share.Root, ": cannot keep its client's messages in ", share.KeptErrorsPath, ": ",
              ErrorText(errno)});
    DiscardOutputFile(share.KeptErrors);
  }
  for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
    if (share.ErrorsHeld.empty()) {
      RepeatErrorLine(run, share, bytes.substr(0, end));
    } else {
      share.ErrorsHeld.append(bytes.substr(0, std::min(end, HeldErrorBytes - share.ErrorsHeld.size())));
      RepeatErrorLine(run, share, share.ErrorsHeld);
      share.ErrorsHeld.clear();
    }
    bytes.remove_prefix(end + 1);
  }
  share.ErrorsHeld.append(
      bytes.substr(0, HeldErrorBytes - std::min(HeldErrorBytes, share.ErrorsHeld.size())));
}

void ReadClient(Run& run, Share& share, std::vector<char>& buffer) {
  DropTaken(share);
  const ssize_t got = ::read(share.FromClient, buffer.data(), std::min(buffer.size(), share.PendingLimit));
  if (got < 0) {
    if (errno == EAGAIN || errno == EINTR) {
      return;
    }
    Say(run, {share.Root, ": cannot read the client's output: ", ErrorText(errno)});
    Fail(share, "the client's output could not be read");
  }
  if (got > 0) {
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
    share.BytesRead += bytes.size();
    share.LastOutputAt = Now();
    if (!share.Kept.Temporary.empty() && !WriteOutputFile(share.Kept, bytes)) {
      Say(run, {share.Root, ": cannot keep its listing in ", share.KeptPath, ": ", ErrorText(errno)});
      DiscardOutputFile(share.Kept);
      Fail(share, "its listing could not be kept");
    }
    AddListingBytes(run.Inventory, IndexOf(run, share), bytes);
    CleanBytes(share.Cleaner, bytes, [&share](std::string_view line) { AppendLine(share.Pending, line); });
    return;
  }
  EndClientOutput(run, share);
}

// The position of unclist's run-time error report in [start, end) of fd: the line that
// begins with the report's lead, taken back to the end of the last whole record before it.
off_t FindReport(int fd, off_t start, off_t end) {
  constexpr off_t Tail = off_t{64} * 1024;
  const off_t from = end - start > Tail ? end - Tail : start;
  std::string tail(static_cast<std::size_t>(end - from), '\0');
  const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
  if (got < 0) {
    return end;
  }
  tail.resize(static_cast<std::size_t>(got));
  constexpr std::string_view Lead = ReportLead;
  std::size_t at = std::string::npos;
  for (std::size_t found = tail.rfind(Lead); found != std::string::npos;
       found = found == 0 ? std::string::npos : tail.rfind(Lead, found - 1)) {
    if ((found == 0 && from == start) || (found > 0 && tail[found - 1] == '\n')) {
      at = found;
      break;
    }
  }
  if (at == std::string::npos) {
    return end;
  }
  // A record cut by the fault ends in the report's own line end: a whole one ends in
  // "|" and digits.
  std::size_t keep = at;
  if (keep > 0) {
    const std::size_t lineStart = keep >= 2 ? tail.rfind('\n', keep - 2) : std::string::npos;
    const std::size_t first = lineStart == std::string::npos ? 0 : lineStart + 1;
    const std::string_view last(tail.data() + first, keep - 1 - first);
    const std::size_t bar = last.rfind('|');
    const bool whole = bar != std::string_view::npos && bar + 1 < last.size() &&
                       last.find_first_not_of("0123456789", bar + 1) == std::string_view::npos;
    if (!whole && (first > 0 || from == start)) {
      keep = first;
    }
  }
  return from + static_cast<off_t>(keep);
}

// unclist failed: its report is taken off its records and named.
void SetReportAside(Run& run, Share& share) {
  const int fd = share.Spooled ? share.Spool.Descriptor : run.Records.Descriptor;
  const off_t start = share.Spooled ? 0 : share.PartStart;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    return;
  }
  const off_t report = FindReport(fd, start, end);
  std::string text(static_cast<std::size_t>(end - report), '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), report);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (::ftruncate(fd, report) != 0 || ::lseek(fd, report, SEEK_SET) < 0) {
    Say(run, {share.Root, ": cannot take unclist's report off the records: ", ErrorText(errno)});
    run.Gathering = false;
  }
  std::size_t at = text.starts_with("\n") ? 1 : 0;
  const std::size_t found = text.find(ReportLead);
  at = found == std::string::npos ? at : found;
  while (at < text.size()) {
    const std::size_t endOfLine = std::min(text.find('\n', at), text.size());
    if (endOfLine > at) {
      Say(run, {share.Root, ": unclist's report: ", std::string_view(text).substr(at, endOfLine - at)});
    }
    at = endOfLine + 1;
  }
}

std::string StatusText(int status) {
  if (WIFSIGNALED(status)) {
    return "was ended by signal " + Decimal(static_cast<unsigned>(WTERMSIG(status)));
  }
  return "exited with status " + Decimal(static_cast<unsigned>(WEXITSTATUS(status)));
}

bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The records in [start, end) of fd: its line ends, the sizes of its records added, and
// whether the last record is whole.
struct RecordCount {
  std::uint64_t Records = 0;
  ExactTotal Bytes;
  bool Whole = true;
  bool Read = true;
};

// Adds a record's size (the digits after its last bar) to count.
void AddRecord(RecordCount& count, std::string_view record) {
  std::string_view path;
  std::string_view size;
  if (SplitRecord(record, path, size)) {
    AddSize(count.Bytes, size);
  }
}

RecordCount CountRecords(int fd, off_t start, off_t end) {
  RecordCount count;
  std::vector<char> buffer(ReadSize);
  std::string begun;  // a record begun in the block before
  char last = '\n';
  for (off_t at = start; at < end;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(buffer.size())));
    const ssize_t got = ::pread(fd, buffer.data(), want, at);
    if (got <= 0) {
      count.Read = false;
      return count;
    }
    std::string_view block(buffer.data(), static_cast<std::size_t>(got));
    for (std::size_t lineEnd = block.find('\n'); lineEnd != std::string_view::npos;
         lineEnd = block.find('\n')) {
      ++count.Records;
      if (begun.empty()) {
        AddRecord(count, block.substr(0, lineEnd));
      } else {
        AddRecord(count, begun.append(block.substr(0, lineEnd)));
        begun.clear();
      }
      block.remove_prefix(lineEnd + 1);
    }
    begun.append(block);
    last = buffer[static_cast<std::size_t>(got) - 1];
    at += got;
  }
  count.Whole = last == '\n';
  return count;
}

// unclist's records of share against the files its listing held: a converter that
// stopped early, whatever its status, wrote fewer.
// Counts what unclist wrote for share, for its summary.
RecordCount CountShareRecords(const Run& run, Share& share) {
  const int fd = share.Spooled ? share.Spool.Descriptor : run.Records.Descriptor;
  const off_t start = share.Spooled ? 0 : share.PartStart;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  RecordCount count;
  if (end < 0) {
    count.Read = false;
  } else {
    count = CountRecords(fd, start, end);
  }
  share.Records = count.Records;
  share.Bytes = count.Bytes;
  return count;
}

void CheckRecords(Run& run, Share& share) {
  const RecordCount count = CountShareRecords(run, share);
  const std::uint64_t files = share.Cleaner.Check.Counts.Files;
  // A flagged line may make a record of its own: only a clean listing gives one a file.
  const bool fewer = count.Records < files || (CheckClean(share.Cleaner.Check) && count.Records != files);
  if (!count.Read) {
    Say(run, {share.Root, ": cannot read its records back: ", ErrorText(errno)});
    Fail(share, "its records could not be read back");
  } else if (fewer || !count.Whole) {
    Say(run, {share.Root, ": unclist wrote ", Plural(count.Records, "record", "records"),
              count.Whole ? "" : " and a cut one", " for the ", Plural(files, "file", "files"),
              " listed: it stopped early"});
    Fail(share, "unclist stopped early");
  }
}

// Appends the bytes [at, end) of from to to, through this process; false with errno set
// on a failure (a file shorter than end is one, EIO).
bool CopyRange(int from, off_t at, off_t end, int to) {
  std::vector<char> buffer(ReadSize);
  while (at < end) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(buffer.size())));
    const ssize_t got = ::pread(from, buffer.data(), want, at);
    if (got <= 0) {
      errno = got == 0 ? EIO : errno;
      return false;
    }
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) {
      return false;
    }
    at += got;
  }
  return true;
}

// Appends the records of the shares done, in their order, to the records' file.
// Appends all of from to the end of to: in the kernel where it can, else through this
// process; false with errno set on a failure.
bool AppendFile(int from, int to) {
  const off_t size = ::lseek(from, 0, SEEK_END);
  if (size < 0) {
    return false;
  }
  off_t at = 0;
  while (at < size) {
    const ssize_t moved = ::copy_file_range(from, &at, to, nullptr, static_cast<std::size_t>(size - at), 0);
    if (moved > 0) {
      continue;
    }
    if (moved == 0) {
      errno = EIO;
      return false;
    }
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      return false;
    }
    return CopyRange(from, at, size, to);
  }
  return true;
}

// Appends the records of the shares done, in their order, to the records' file.
void Gather(Run& run) {
  while (run.Head < run.Shares.size() && run.Shares[run.Head].State == ShareState::Done) {
    Share& share = run.Shares[run.Head];
    if (share.Spooled) {
      if (share.Spool.Descriptor < 0) {
        share.Spool.Descriptor = ::open(share.Spool.Temporary.c_str(), O_RDONLY | O_CLOEXEC);
      }
      if (share.Spool.Descriptor < 0 || !AppendFile(share.Spool.Descriptor, run.Records.Descriptor)) {
        Say(run, {share.Root, ": cannot add its records to ", run.Records.Target, ": ", ErrorText(errno)});
        Fail(share, "its records could not be added to RECORDS");
        run.Gathering = false;
      }
      DiscardOutputFile(share.Spool);
      share.Spooled = false;
    }
    ++run.Head;
  }
}

// What a share held while it ran and no longer needs: its buffers (the check's counts
// stay, for the summary).
void ReleaseBuffers(Share& share) {
  std::string().swap(share.Pending);
  share.PendingAt = 0;
  std::string().swap(share.Cleaner.Splitter.Held);
}

// Whether the client's own end of the listing fails the share: not started, ended by a
// signal or stopped by this command (cut after a whole line, maybe), or a status other than
// 0 that no directory it could not list explains (it exits 1 after such a listing).
std::string ClientFailure(Run& run, const Share& share) {
  if (share.Resumed && share.FromClient < 0 && share.BytesRead > 0) {
    return {};  // its kept listing, read to the end
  }
  if (share.Client.Pid <= 0) {
    return "the client could not be started";
  }
  const ListingCheck& check = share.Cleaner.Check;
  const bool exitedByItself = WIFEXITED(share.Client.Status) && !share.OutputStopped;
  if (!exitedByItself) {
    if (!Succeeded(share.Client.Status)) {
      Say(run,
          {share.Root, ": the client ", StatusText(share.Client.Status), "; its listing may be incomplete"});
    }
    if (check.End == ListingEnd::Unconfirmed && !check.Counts.ShareNotListed) {
      Say(run, {share.Root, ": the client did not exit by itself: the listing may be cut short"});
    }
    return share.OutputStopped ? "its output was stopped" : "the client " + StatusText(share.Client.Status);
  }
  if (!Succeeded(share.Client.Status) && (check.Counts.ClientErrors == 0 || !ListingComplete(check))) {
    Say(run,
        {share.Root, ": the client ", StatusText(share.Client.Status), "; its listing may be incomplete"});
    return "the client " + StatusText(share.Client.Status);
  }
  return {};
}

// Why a listing that the check did not take for complete and clean fails its share.
std::string ListingFailure(const ListingCheck& check) {
  if (check.Refused || check.Counts.ShareNotListed) {
    return "the client could not list the share itself";
  }
  if (check.Counts.HeaderFaults != 0) {
    return "another share's header, or the listing began again";
  }
  if (!CheckClean(check)) {
    return "lines flagged";
  }
  return check.End == ListingEnd::Empty ? "nothing was listed" : "cut short";
}

// The share's outcome from its listing and its client: failed, complete with gaps (each
// gap named by the check as it was read), or complete.
void JudgeListing(Run& run, Share& share) {
  const ListingCheck& check = share.Cleaner.Check;
  const std::string client = ClientFailure(run, share);
  if (!client.empty()) {
    Fail(share, client);
  }
  if (!CheckClean(check) || !ListingComplete(check)) {
    Fail(share, ListingFailure(check));
  } else if (!share.Failed && ListingHasGaps(check)) {
    share.Gaps = true;
    share.Reason = "gaps: " + Plural(check.Counts.ClientErrors, "directory", "directories") +
                   " not listed, " + Plural(check.Counts.PassedOverFiles, "file", "files") + " passed over";
  }
}

std::string_view OutcomeText(const Share& share);

// Milliseconds as seconds with three decimals.
std::string SecondsText(long milliseconds) {
  const auto whole = static_cast<std::uint64_t>(milliseconds / 1000);
  const std::string fraction = Decimal(static_cast<std::uint64_t>(milliseconds % 1000) + 1000);
  return Decimal(whole) + "." + fraction.substr(1);
}

// The client's status as the summary and the kept outcome give it: a number, "signal N",
// or empty when no client ended.
std::string ClientCell(const Share& share) {
  if (share.Resumed) {
    return share.KeptClient;
  }
  if (share.Client.Pid > 0 && share.Client.Reaped) {
    return WIFSIGNALED(share.Client.Status)
               ? "signal " + Decimal(static_cast<unsigned>(WTERMSIG(share.Client.Status)))
               : Decimal(static_cast<unsigned>(WEXITSTATUS(share.Client.Status)));
  }
  return {};
}

// Writes the outcome of a share that ended beside its kept listing, replaced all or
// nothing; a resumed share keeps the one it had.
void KeepOutcome(Run& run, const Share& share) {
  if (share.KeptOutcomePath.empty() || share.Resumed) {
    return;
  }
  const ListingCounts& counts = share.Cleaner.Check.Counts;
  KeptOutcome outcome;
  outcome.Outcome = OutcomeText(share);
  outcome.Files = counts.Files;
  outcome.Records = share.Records;
  outcome.Bytes = TotalText(share.Bytes);
  outcome.NotListed = counts.ClientErrors;
  outcome.PassedOver = counts.PassedOverFiles;
  outcome.Flagged = counts.Flagged;
  outcome.Client = ClientCell(share);
  OutputFile file;
  if (!OpenOutputFile(file, share.KeptOutcomePath) || !WriteOutputFile(file, KeptOutcomeText(outcome)) ||
      !CommitOutputFile(file)) {
    Say(run, {share.Root, ": cannot keep its outcome in ", share.KeptOutcomePath, ": ",
              OutputFileFailure(file, errno)});
    DiscardOutputFile(file);
  }
}

timespec Later(long milliseconds) {
  timespec at = Now();
  at.tv_sec += milliseconds / 1000;
  at.tv_nsec += (milliseconds % 1000) * 1000000L;
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

long MillisecondsUntil(const timespec& then) { return -MillisecondsSince(then); }

// The pause before a failed share's next try: FirstRetryMilliseconds after its first,
// twice as long after each try since, at most MostRetryMilliseconds.
long RetryDelay(unsigned triesFailed) {
  const long delay = FirstRetryMilliseconds << std::min(triesFailed - 1, 5U);
  return std::min(delay, MostRetryMilliseconds);
}

// A failed try of a share with tries left (--retries), or a kept listing that did not
// convert after all: its records are taken back, and it waits to be listed again. False
// when the share stays failed.
bool RetryLater(Run& run, Share& share) {
  const bool again = share.Failed && (share.Resumed || share.Tries <= run.Arguments->Retries);
  if (!again || run.StopStarting || !run.Gathering || StopSignal() != 0) {
    return false;
  }
  if (share.Spooled) {
    DiscardOutputFile(share.Spool);
  } else if (::ftruncate(run.Records.Descriptor, share.PartStart) != 0 ||
             ::lseek(run.Records.Descriptor, share.PartStart, SEEK_SET) < 0) {
    Say(run, {share.Root, ": cannot take back the records of its failed try: ", ErrorText(errno)});
    return false;
  }
  DiscardOutputFile(share.Kept);
  DiscardOutputFile(share.KeptErrors);
  const long delay = share.Resumed ? 0 : RetryDelay(share.Tries);
  if (share.Resumed) {
    Say(run,
        {share.Root, ": its kept listing did not convert as it should (", share.Reason, "): listed again"});
  } else {
    Say(run, {share.Root, ": try ", Decimal(share.Tries), " failed (", share.Reason, "); listed again in ",
              Decimal(static_cast<std::uint64_t>(delay / 1000)), " s, try ", Decimal(share.Tries + 1), " of ",
              Decimal(run.Arguments->Retries + 1)});
  }
  Share next;
  next.Root = std::move(share.Root);
  next.KeptPath = std::move(share.KeptPath);
  next.KeptErrorsPath = std::move(share.KeptErrorsPath);
  next.KeptOutcomePath = std::move(share.KeptOutcomePath);
  next.Tries = share.Tries;
  next.RetryAt = Later(delay);
  share = std::move(next);
  return true;
}

void FinishShare(Run& run, Share& share) {
  share.State = ShareState::Done;
  share.EndedAt = Now();
  --run.Running;
  ReleaseBuffers(share);
  JudgeListing(run, share);
  if (share.Converter.Pid > 0 && !Succeeded(share.Converter.Status)) {
    Say(run, {share.Root, ": unclist ", StatusText(share.Converter.Status)});
    SetReportAside(run, share);
    (void)CountShareRecords(run, share);
    Fail(share, "unclist " + StatusText(share.Converter.Status));
    run.StopStarting = true;
  } else if (share.Converter.Pid > 0) {
    CheckRecords(run, share);
  }
  KeepOutcome(run, share);
  if (RetryLater(run, share)) {
    return;
  }
  if (share.Spooled && &share != &run.Shares[run.Head]) {
    // Waiting for the shares before it: its records wait by name, holding no descriptor.
    CloseDescriptor(share.Spool.Descriptor);
  }
  FileShare(run.Inventory, IndexOf(run, share), !share.Failed, share.Gaps);
  Gather(run);
}

bool ShareEnded(const Share& share) {
  return share.FromClient < 0 && share.FromClientErrors < 0 && share.ToConverter < 0 && share.Client.Reaped &&
         share.Converter.Reaped;
}

std::string_view OutcomeText(const Share& share) {
  return share.Failed ? "failed" : share.Gaps ? "complete with gaps" : "complete";
}

// The client's end as the summary line says it.
std::string ClientText(const Share& share) {
  if (share.Resumed) {
    return "converted from its kept listing, client status " + share.KeptClient;
  }
  if (share.Client.Pid <= 0) {
    return "the client not started";
  }
  if (WIFSIGNALED(share.Client.Status)) {
    return "the client ended by signal " + Decimal(static_cast<unsigned>(WTERMSIG(share.Client.Status)));
  }
  return "client status " + Decimal(static_cast<unsigned>(WEXITSTATUS(share.Client.Status)));
}

std::string BytesText(const ExactTotal& bytes) {
  const std::string exact = TotalText(bytes);
  return exact + (exact == "1" ? " byte (" : " bytes (") + HumanSize(bytes) + ")";
}

// A share that was never started fails: its records are not in RECORDS.
void FailWaiting(Run& run, std::string_view reason) {
  for (Share& share : run.Shares) {
    if (share.State == ShareState::Waiting) {
      Fail(share, reason);
    }
  }
}

// One line a share: what unclist wrote for it (its records and their sizes), its gaps and
// flagged lines, its client's end and its outcome; then the run's total.
void Summarize(Run& run) {
  EndProgress();
  FailWaiting(run, "not listed: the run stopped starting shares after a failure");
  std::uint64_t complete = 0;
  std::uint64_t gaps = 0;
  std::uint64_t records = 0;
  ExactTotal bytes;
  std::vector<std::string_view> failed;
  for (const Share& share : run.Shares) {
    complete += share.Failed || share.Gaps ? 0 : 1;
    gaps += !share.Failed && share.Gaps ? 1 : 0;
    if (share.Failed) {
      failed.push_back(share.Root);
    }
    records += share.Records;
    AddSize(bytes, TotalText(share.Bytes));
    if (share.State == ShareState::Waiting) {
      Message({share.Root, ": not listed: the run stopped starting shares after the failure above"});
      continue;
    }
    const ListingCounts& counts = share.Cleaner.Check.Counts;
    Message({share.Root, ": ", Plural(share.Records, "file", "files"), ", ", BytesText(share.Bytes), ", ",
             Plural(counts.ClientErrors, "directory", "directories"), " not listed, ",
             Plural(counts.PassedOverFiles, "file", "files"), " passed over, ",
             Plural(counts.Flagged, "line", "lines"), " flagged, ", ClientText(share),
             run.Arguments->Retries > 0 ? ", " + Plural(share.Tries, "try", "tries") : std::string(), ": ",
             OutcomeText(share)});
  }
  std::string named;
  for (std::size_t index = 0; index < failed.size() && index < LinesNamed; ++index) {
    named.append(index == 0 ? " (" : ", ").append(failed[index]);
  }
  if (!failed.empty()) {
    named.append(failed.size() > LinesNamed ? ", ...)" : ")");
  }
  Message({"total: ", Plural(run.Shares.size(), "share", "shares"), ", ", Decimal(complete), " complete, ",
           Decimal(gaps), " with gaps, ", Decimal(failed.size()), " failed", named, "; ",
           Plural(records, "file", "files"), ", ", BytesText(bytes)});
}

// Starts share; one that cannot be started fails, and ends the starting.
void StartOne(Run& run, Share& share) {
  {
    if (!StartShare(run, share)) {
      share.State = ShareState::Running;
      ++run.Running;
      Fail(share, "it could not be started");
      share.Client.Reaped = true;
      share.Converter.Reaped = true;
      CloseDescriptor(share.FromClient);
      CloseDescriptor(share.FromClientErrors);
      CloseDescriptor(share.ToConverter);
      run.StopStarting = true;
    }
  }
}

// Starts shares while fewer than JOBS run, a failed one due for its next try first; a
// share that cannot be started ends the starting.
void StartShares(Run& run) {
  for (std::size_t index = run.Head; index < run.Next; ++index) {
    Share& share = run.Shares[index];
    if (run.StopStarting || run.Running >= run.Arguments->Jobs) {
      return;
    }
    if (share.State == ShareState::Waiting && MillisecondsUntil(share.RetryAt) <= 0) {
      StartOne(run, share);
    }
  }
  while (!run.StopStarting && run.Running < run.Arguments->Jobs && run.Next < run.Shares.size()) {
    StartOne(run, run.Shares[run.Next++]);
  }
}

// InventoryEnd: the inventory's child ended (no share: the next TendInventory reaps it).
enum class Event { ClientOutput, ClientErrors, ConverterInput, ClientEnd, ConverterEnd, InventoryEnd };

struct Watch {
  Share* Of = nullptr;
  Event What = Event::ClientOutput;
};

// What one poll waits for, and what it must wake for by time.
struct Waits {
  std::vector<pollfd> Polled;
  std::vector<Watch> Watches;
  long Within = -1;  // the poll must end within this many milliseconds; -1: no bound

  void Add(int fd, short events, Share& share, Event what) {
    Polled.push_back({fd, events, 0});
    Watches.push_back({&share, what});
  }
  void AddInventory(int pidfd) {
    Polled.push_back({pidfd, POLLIN, 0});
    Watches.push_back({nullptr, Event::InventoryEnd});
  }
  void WakeWithin(long milliseconds) {
    const long bound = std::max(0L, milliseconds);
    Within = Within < 0 ? bound : std::min(Within, bound);
  }
};

// The client exited and a process it started still holds its output open after the
// grace period: that process's group (the client's) is stopped and the share fails.
void EndHeldOutput(Run& run, Share& share) {
  Say(run, {share.Root,
            ": the client's output was held open by another process after the client exited; "
            "its group is stopped"});
  Fail(share, "the client's output was held open by another process");
  share.OutputStopped = true;
  (void)::kill(-share.Client.Pid, SIGKILL);
  share.Client.GroupKilled = true;
  EndClientOutput(run, share);
  FeedConverter(share);
}

// The client's streams held open by another process once the client was reaped: after
// the grace period, its output is ended (the share fails), and its standard error is let
// be (its group is stopped as GroupEnded says), what is written there no more read.
void EndHeldStreams(Run& run, Share& share, Waits& waits) {
  if (!share.Client.Reaped || share.Resumed || (share.FromClient < 0 && share.FromClientErrors < 0)) {
    return;
  }
  const long held = MillisecondsSince(share.Client.ReapedAt);
  if (held < GraceMilliseconds) {
    waits.WakeWithin(GraceMilliseconds - held);
    return;
  }
  if (share.FromClient >= 0) {
    EndHeldOutput(run, share);
  }
  if (share.FromClientErrors >= 0) {
    EndClientErrors(run, share);
  }
}

// A limit as the messages give it: in hours, minutes or seconds, whichever is whole.
std::string DurationText(long milliseconds) {
  const auto seconds = static_cast<std::uint64_t>(milliseconds / 1000);
  if (seconds % 3600 == 0) {
    return Decimal(seconds / 3600) + "h";
  }
  return seconds % 60 == 0 ? Decimal(seconds / 60) + "m" : Decimal(seconds) + "s";
}

// --share-timeout and --stall-timeout: the group of a client past either is ended
// (SIGKILL) and its share fails; the poll wakes when the nearer is due.
void EnforceLimits(Run& run, Share& share, Waits& waits) {
  const SharesArguments& arguments = *run.Arguments;
  if (share.Client.Pid <= 0 || share.Client.Reaped || share.LimitReached) {
    return;
  }
  std::string reason;
  const std::pair<long, const timespec*> limits[] = {{arguments.ShareTimeout, &share.StartedAt},
                                                     {arguments.StallTimeout, &share.LastOutputAt}};
  for (const auto& [limit, since] : limits) {
    const long left = limit - MillisecondsSince(*since);
    if (limit <= 0 || !reason.empty()) {
      continue;
    }
    if (left > 0) {
      waits.WakeWithin(left);
    } else {
      reason = since == &share.StartedAt ? "timed out after " + DurationText(limit)
                                         : "stalled: nothing for " + DurationText(limit);
    }
  }
  if (reason.empty()) {
    return;
  }
  Say(run, {share.Root, ": ", reason, "; its client's process group is ended"});
  Fail(share, reason);
  share.LimitReached = true;
  share.OutputStopped = true;
  (void)::kill(-share.Client.Pid, SIGKILL);
  share.Client.GroupKilled = true;
}

// What a running share waits for; a share that has ended is finished instead. A pipe to
// unclist due for its refill is refilled first, so that what is polled is chosen from
// what is pending after it.
void WatchShare(Run& run, Share& share, Waits& waits) {
  if (share.Full && MillisecondsSince(share.FullSince) >= RefillMilliseconds) {
    share.Full = false;
    FeedConverter(share);
  }
  EndHeldStreams(run, share, waits);
  EnforceLimits(run, share, waits);
  if (share.FromClient < 0 && share.ToConverter < 0) {
    (void)Reap(share.Client);
    (void)Reap(share.Converter);
  }
  const bool groupsEnded = GroupEnded(share.Client) && GroupEnded(share.Converter);
  if (ShareEnded(share) && groupsEnded) {
    FinishShare(run, share);
    return;
  }
  if (share.FromClient >= 0 && Unconsumed(share) < share.PendingLimit) {
    waits.Add(share.FromClient, POLLIN, share, Event::ClientOutput);
  }
  if (share.FromClientErrors >= 0) {
    waits.Add(share.FromClientErrors, POLLIN, share, Event::ClientErrors);
  }
  if (share.Full) {
    waits.WakeWithin(RefillMilliseconds);
  } else if (share.ToConverter >= 0 && share.PendingAt < share.Pending.size()) {
    waits.Add(share.ToConverter, POLLOUT, share, Event::ConverterInput);
  }
  for (const auto& [child, what] :
       {std::pair{&share.Client, Event::ClientEnd}, {&share.Converter, Event::ConverterEnd}}) {
    if (child->Reaped) {
      if (!child->GroupLeft) {
        waits.WakeWithin(ReapMilliseconds);  // a process left in its group
      }
    } else if (child->Pidfd >= 0) {
      waits.Add(child->Pidfd, POLLIN, share, what);
    } else {
      waits.WakeWithin(ReapMilliseconds);
    }
  }
}

int PollTimeout(const Run& run, const Waits& waits) {
  int timeout = -1;
  auto atMost = [&timeout](long milliseconds) {
    const int bound = static_cast<int>(std::max(0L, milliseconds));
    timeout = timeout < 0 ? bound : std::min(timeout, bound);
  };
  if (run.Terminal) {
    atMost(ProgressMilliseconds - MillisecondsSince(run.LastProgress));
  }
  if (waits.Within >= 0) {
    atMost(waits.Within);
  }
  if (waits.Polled.empty()) {
    // Nothing to wake it but time: never a wait without end.
    atMost(ReapMilliseconds);
  }
  return timeout;
}

void Handle(Run& run, const Watch& watch, std::vector<char>& buffer) {
  if (watch.What == Event::InventoryEnd) {
    return;  // reaped by the loop's next TendInventory
  }
  Share& share = *watch.Of;
  switch (watch.What) {
    case Event::ClientOutput:
      if (share.FromClient >= 0) {
        ReadClient(run, share, buffer);
        if (!share.Full) {
          FeedConverter(share);
        }
      }
      break;
    case Event::ClientErrors:
      if (share.FromClientErrors >= 0) {
        ReadClientErrors(run, share, buffer);
      }
      break;
    case Event::ConverterInput:
      if (share.ToConverter >= 0) {
        FeedConverter(share);
      }
      break;
    case Event::ClientEnd: (void)Reap(share.Client); break;
    case Event::ConverterEnd:
      if (Reap(share.Converter) && share.ToConverter >= 0) {
        // It ended before its input did: nothing more is fed to it.
        share.ConverterGone = true;
        FeedConverter(share);
      }
      break;
    case Event::InventoryEnd: break;
  }
}

// The signals that stop a run (stop_signals.h), held off while a deferred loop works.
constexpr std::array StopSignalList{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : StopSignalList) {
    sigaddset(&set, signal);
  }
  return set;
}

// Polls what waits wants. A stop signal, held off while the loop works, is let in only
// while it waits (the signal mask given to ppoll), so none comes between the loop's look
// at StopSignal() and the wait.
int WaitFor(const Run& run, Waits& waits) {
  const int milliseconds = PollTimeout(run, waits);
  const timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  const timespec* bound = milliseconds < 0 ? nullptr : &timeout;
  if (!run.Deferred) {
    return ::ppoll(waits.Polled.data(), waits.Polled.size(), bound, nullptr);
  }
  sigset_t open;
  (void)::pthread_sigmask(SIG_SETMASK, nullptr, &open);
  for (const int signal : StopSignalList) {
    sigdelset(&open, signal);
  }
  return ::ppoll(waits.Polled.data(), waits.Polled.size(), bound, &open);
}

void HandleReady(Run& run, const Waits& waits, int ready, std::vector<char>& buffer) {
  for (std::size_t index = 0; ready > 0 && index < waits.Polled.size(); ++index) {
    if (waits.Polled[index].revents != 0) {
      Handle(run, waits.Watches[index], buffer);
    }
  }
}

// Whether a failed share waits for its next try; the poll wakes when the first is due.
bool WakeForRetries(const Run& run, Waits& waits) {
  bool waiting = false;
  for (std::size_t index = run.Head; index < run.Next; ++index) {
    const Share& share = run.Shares[index];
    if (share.State == ShareState::Waiting) {
      waits.WakeWithin(MillisecondsUntil(share.RetryAt));
      waiting = true;
    }
  }
  return waiting;
}

void Loop(Run& run) {
  std::vector<char> buffer(ReadSize);
  Waits waits;
  while (true) {
    StartShares(run);
    waits = Waits{};
    for (Share& share : run.Shares) {
      if (share.State == ShareState::Running) {
        WatchShare(run, share, waits);
      }
    }
    const long filing = TendInventory(run.Inventory);
    if (filing >= 0) {
      waits.WakeWithin(filing);
    } else if (run.Inventory.Pidfd >= 0) {
      waits.AddInventory(run.Inventory.Pidfd);
    }
    const bool more = !run.StopStarting && run.Next < run.Shares.size();
    const bool retrying = !run.StopStarting && WakeForRetries(run, waits);
    // A deferred stop signal ends the loop; the run ends by it.
    if ((run.Running == 0 && !more && !retrying && InventoryIdle(run.Inventory)) || StopSignal() != 0) {
      return;
    }
    if (run.Running < run.Arguments->Jobs && more) {
      continue;  // a share ended: the next one starts
    }
    const int ready = WaitFor(run, waits);
    if (ready < 0 && errno != EINTR) {
      Say(run, {"poll failed: ", ErrorText(errno)});
      StopChildGroups();
      return;
    }
    HandleReady(run, waits, ready, buffer);
    if (run.Terminal && MillisecondsSince(run.LastProgress) >= ProgressMilliseconds) {
      DrawProgress(run);
    }
  }
}

}  // namespace

namespace {

// The locks and the files a run holds from its start to its end.
struct Hold {
  OutputLock Records;
  OutputLock Summary;
  std::vector<OutputLock> Kept;
};

void Release(Hold& hold) {
  for (OutputLock& lock : hold.Kept) {
    UnlockOutputFile(lock);
  }
  UnlockOutputFile(hold.Summary);
  UnlockOutputFile(hold.Records);
}

// Takes the lock on the summary and opens its temporary file; false, said, when it cannot.
bool PrepareSummary(Run& run, Hold& hold) {
  const std::string& path = run.Arguments->Summary;
  const std::string refusal = ExamineOutputTarget(path).Refusal;
  if (!refusal.empty()) {
    Message({"cannot write the summary ", path, ": ", refusal, "; not started"});
    return false;
  }
  if (!LockOutputFile(hold.Summary, path)) {
    Message({errno == EWOULDBLOCK ? "another run is writing " : "cannot lock ", path, ": not started"});
    return false;
  }
  RemoveStaleTemporaries(path);
  if (!OpenOutputFile(run.Summary, path)) {
    Message(
        {"cannot create a file beside ", path, ": ", OutputFileFailure(run.Summary, errno), "; not started"});
    return false;
  }
  return true;
}

// The kept file a leftover in the directory of kept listings is of: ".NAME.unclist-tmp.XXXXXX"
// (temporary set) or ".NAME.unclist-lock" for a NAME that ends as a kept file's does; empty
// for any other entry.
std::string_view KeptLeftoverOf(std::string_view name, bool& temporary) {
  constexpr std::string_view Kept = ".client";
  constexpr std::string_view KeptErrors = ".err";
  constexpr std::string_view KeptOutcome = ".outcome";
  constexpr std::string_view Temporary = ".unclist-tmp.";
  constexpr std::string_view Lock = ".unclist-lock";
  constexpr std::size_t TemporaryLetters = 6;  // mkostemp's
  if (!name.starts_with(".")) {
    return {};
  }
  name.remove_prefix(1);
  const std::size_t mark = name.rfind(Temporary);
  temporary = mark != std::string_view::npos && mark + Temporary.size() + TemporaryLetters == name.size();
  if (temporary) {
    name = name.substr(0, mark);
  } else if (name.ends_with(Lock)) {
    name.remove_suffix(Lock.size());
  } else {
    return {};
  }
  for (const std::string_view end : {Kept, KeptErrors, KeptOutcome}) {
    if (name.ends_with(end) && name.size() > end.size()) {
      return name;
    }
  }
  return {};
}

// Removes what runs ended by SIGKILL left in the directory of kept listings, in one look
// at it, however many shares are kept there: the temporary files of the kept files this
// run holds (own, sorted: their names in the directory), and for the shares this run does
// not list, each kept file's leftover temporary files or lock whose lock no run holds (its
// temporary files are written only under it).
void RemoveStaleKept(const std::string& directory, const std::vector<std::string>& own) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) {
    return;
  }
  // One thread reads this directory stream: readdir is safe here (readdir_r is obsolete).
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = ::readdir(stream)) {
    bool temporary = false;
    const std::string_view name = KeptLeftoverOf(entry->d_name, temporary);
    if (name.empty()) {
      continue;
    }
    if (!std::binary_search(own.begin(), own.end(), name)) {
      names.emplace_back(name);
    } else if (temporary) {
      (void)::unlinkat(::dirfd(stream), entry->d_name, 0);
    }
  }
  ::closedir(stream);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) {
    OutputLock lock;
    std::string path = directory;
    path.append("/").append(name);
    if (LockOutputFile(lock, path)) {
      RemoveStaleTemporaries(path);
      UnlockOutputFile(lock);
    }
  }
}

// Takes the lock on a kept file; false, said, when it is not a file to replace or another
// run holds it. What runs ended by SIGKILL left of it is removed by RemoveStaleKept, but
// for a kept file that is a symbolic link, whose leftovers are beside the file it leads to.
bool HoldKept(const std::string& path, OutputLock& lock) {
  const OutputTarget target = ExamineOutputTarget(path);
  if (!target.Refusal.empty()) {
    Message({"cannot keep a listing in ", path, ": ", target.Refusal, "; not started"});
    return false;
  }
  if (!LockOutputFile(lock, path)) {
    if (errno == EWOULDBLOCK) {
      Message({"another run is writing ", path, ": not started"});
    } else {
      Message({"cannot lock ", path, ": ", ErrorText(errno), "; not started"});
    }
    return false;
  }
  if (target.Path != path) {
    RemoveStaleTemporaries(path);
  }
  return true;
}

// The names in the directory of kept listings of the files the run's shares keep, sorted.
std::vector<std::string> OwnKeptNames(const Run& run) {
  std::vector<std::string> names;
  for (const Share& share : run.Shares) {
    if (!share.KeptPath.empty()) {
      names.insert(names.end(),
                   {KeptListingName(share.Root), KeptErrorsName(share.Root), KeptOutcomeName(share.Root)});
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the limit of open files leaves room for the locks of every share's three kept
// files, which are held for the whole run; said when it does not.
bool RoomForKeptLocks(const SharesArguments& arguments) {
  constexpr std::uint64_t OtherFiles = 64;
  rlimit limit{};
  if (arguments.KeepDirectory.empty() || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return true;
  }
  const std::uint64_t locks = 3 * static_cast<std::uint64_t>(arguments.Roots.size());
  if (locks + OtherFiles <= limit.rlim_cur) {
    return true;
  }
  Message({Decimal(static_cast<std::uint64_t>(arguments.Roots.size())), " shares kept in ",
           arguments.KeepDirectory, " hold ", Decimal(locks),
           " files open for the whole run, and the limit of open files is ",
           Decimal(static_cast<std::uint64_t>(limit.rlim_cur)),
           " (ulimit -n; raise the hard limit, or list the shares in parts); not started"});
  return false;
}

// Takes the locks on RECORDS and on each kept listing, removes what runs ended by SIGKILL
// left, and opens the records' temporary file; false, everything released, when one of
// them cannot be had.
bool Prepare(Run& run, Hold& hold) {
  const SharesArguments& arguments = *run.Arguments;
  // Only a regular file, or a name that is not there, is replaced: asked before anything is
  // made beside it.
  const OutputTarget target = ExamineOutputTarget(arguments.Records);
  const std::string& refusal = target.Refusal;
  run.RecordsExisted = target.Exists;
  if (!refusal.empty()) {
    Message({"cannot write ", arguments.Records, ": ", refusal, "; nothing written"});
    return false;
  }
  if (!LockOutputFile(hold.Records, arguments.Records)) {
    if (errno == EWOULDBLOCK) {
      Message({"another run is writing ", arguments.Records, ": not started"});
    } else {
      Message({"cannot lock ", arguments.Records, ": ", ErrorText(errno), "; nothing written"});
    }
    return false;
  }
  RemoveStaleTemporaries(arguments.Records);
  if (!RoomForKeptLocks(arguments)) {
    Release(hold);
    return false;
  }
  hold.Kept.resize(3 * run.Shares.size());
  for (std::size_t index = 0; index < run.Shares.size(); ++index) {
    const Share& share = run.Shares[index];
    if (!share.KeptPath.empty() && (!HoldKept(share.KeptPath, hold.Kept[3 * index]) ||
                                    !HoldKept(share.KeptErrorsPath, hold.Kept[3 * index + 1]) ||
                                    !HoldKept(share.KeptOutcomePath, hold.Kept[3 * index + 2]))) {
      Release(hold);
      return false;
    }
  }
  if (!arguments.KeepDirectory.empty()) {
    RemoveStaleKept(arguments.KeepDirectory, OwnKeptNames(run));
  }
  if (!arguments.Summary.empty() && !PrepareSummary(run, hold)) {
    DiscardOutputFile(run.Summary);
    Release(hold);
    return false;
  }
  if (!OpenOutputFile(run.Records, arguments.Records)) {
    Message({"cannot create a file beside ", arguments.Records, ": ", OutputFileFailure(run.Records, errno),
             "; nothing written"});
    DiscardOutputFile(run.Summary);
    Release(hold);
    return false;
  }
  return true;
}

// A field of the summary, quoted as a CSV cell must be when it holds a comma, a quote, a
// CR or an LF: in double quotes, each quote doubled.
void AddCell(std::string& row, std::string_view cell) {
  if (!row.empty()) {
    row += ',';
  }
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    row.append(cell);
    return;
  }
  row += '"';
  for (const char byte : cell) {
    if (byte == '"') {
      row += '"';
    }
    row += byte;
  }
  row += '"';
}

constexpr std::string_view SummaryHeader =
    "root,outcome,files,bytes,directories_not_listed,files_passed_over,lines_flagged,client_status,tries,"
    "seconds,reason\n";

std::string SummaryRow(const Share& share) {
  const ListingCounts& counts = share.Cleaner.Check.Counts;
  std::string row;
  AddCell(row, share.Root);
  AddCell(row, OutcomeText(share));
  AddCell(row, Decimal(share.Records));
  AddCell(row, TotalText(share.Bytes));
  AddCell(row, Decimal(counts.ClientErrors));
  AddCell(row, Decimal(counts.PassedOverFiles));
  AddCell(row, Decimal(counts.Flagged));
  AddCell(row, ClientCell(share));
  const bool started = share.State != ShareState::Waiting;
  AddCell(row, Decimal(share.Tries));
  const timespec end = share.State == ShareState::Done ? share.EndedAt : Now();
  const long milliseconds =
      (end.tv_sec - share.StartedAt.tv_sec) * 1000L + (end.tv_nsec - share.StartedAt.tv_nsec) / 1000000L;
  AddCell(row, started ? SecondsText(std::max(0L, milliseconds)) : std::string());
  AddCell(row, share.Reason);
  row += '\n';
  return row;
}

// Writes the summary, a row a share in the order of the roots; false, said, when it could
// not be written.
bool WriteSummary(Run& run) {
  if (run.Summary.Temporary.empty()) {
    return true;
  }
  std::string text(SummaryHeader);
  for (const Share& share : run.Shares) {
    text.append(SummaryRow(share));
  }
  if (!WriteOutputFile(run.Summary, text) || !CommitOutputFile(run.Summary)) {
    Message({"cannot write the summary ", run.Summary.Target, ": ", OutputFileFailure(run.Summary, errno),
             KeptIn(run.Summary, "; it is kept in ")});
    DiscardOutputFile(run.Summary);
    return false;
  }
  return true;
}

// A run stopped with --keep-listings: the shares whose listings are kept whole, which a
// rerun with --resume converts, and how many it lists.
void RecapKept(const Run& run) {
  const std::string& directory = run.Arguments->KeepDirectory;
  if (directory.empty()) {
    return;
  }
  const auto kept = static_cast<std::uint64_t>(std::ranges::count_if(run.Shares, [](const Share& share) {
    return share.Resumed || (share.State == ShareState::Done && !share.Failed);
  }));
  Message({"stopped: ", Decimal(kept), " of ", Plural(run.Shares.size(), "share", "shares"),
           " kept whole in ", directory, "; a rerun with ", ResumeOption, " lists only the other ",
           Decimal(run.Shares.size() - kept)});
}

// The run was stopped by signal: every share not done fails for it, the summary is
// written, and the command ends as the signal ends it (RECORDS as it was, nothing else
// left behind).
[[noreturn]] void EndRunBySignal(Run& run, int signal) {
  const std::string reason = "stopped by signal " + Decimal(static_cast<unsigned>(signal));
  for (Share& share : run.Shares) {
    if (share.State != ShareState::Done) {
      Fail(share, reason);
    }
  }
  (void)WriteSummary(run);
  RecapKept(run);
  EndBySignal(signal);
}

// The records of one share in a records file: its root and its bytes [Start, End).
struct Block {
  std::string Root;
  off_t Start = 0;
  off_t End = 0;
};

// The share root a record begins with: \\SERVER\SHARE, up to the backslash before the
// path; empty when the line is not a record.
std::string_view RecordRoot(std::string_view line) {
  ShareRoot root;
  if (!ParseShareRoot(line, root) || root.Rest.empty()) {
    return {};
  }
  return RootText(root);
}

// The blocks of the records file fd, one for each run of records under one root (a run
// writes each share's records together); a line that is not a record joins the block
// before it. Empty, with read false, when it cannot be read.
std::vector<Block> ReadBlocks(int fd, bool& read) {
  std::vector<Block> blocks;
  std::string buffer;
  std::size_t at = 0;  // the first byte of buffer not yet split
  off_t offset = 0;    // of buffer's first byte in the file
  read = true;
  auto take = [&blocks](std::string_view line, off_t start) {
    const off_t end = start + static_cast<off_t>(line.size()) + 1;
    const std::string_view root = RecordRoot(line);
    if (blocks.empty() || (!root.empty() && root != blocks.back().Root)) {
      blocks.push_back({std::string(root), start, end});
    } else {
      blocks.back().End = end;
    }
  };
  std::vector<char> chunk(ReadSize);
  while (true) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      read = false;
      return {};
    }
    buffer.erase(0, at);
    offset += static_cast<off_t>(at);
    at = 0;
    if (got == 0) {
      break;
    }
    buffer.append(chunk.data(), static_cast<std::size_t>(got));
    for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', at)) {
      take(std::string_view(buffer).substr(at, end - at), offset + static_cast<off_t>(at));
      at = end + 1;
    }
  }
  if (!buffer.empty()) {
    take(buffer, offset);
    blocks.back().End -= 1;  // no line end
  }
  return blocks;
}

// What an earlier run left in RECORDS.failed that this run must keep: the records of
// shares it does not list. Open is the file, kept open for the copy (-1 when there is
// none). A good run removes none that is not a regular file it could read.
struct EarlierFailed {
  int Open = -1;
  bool NotRegular = false;
  bool Unreadable = false;
  int Error = 0;  // why it could not be read
  std::vector<Block> Others;
};

EarlierFailed ReadEarlierFailed(const Run& run, const std::string& path) {
  EarlierFailed earlier;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    earlier.Unreadable = errno != ENOENT;
    earlier.Error = errno;
    return earlier;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    earlier.NotRegular = true;
  } else {
    bool read = false;
    for (Block& block : ReadBlocks(fd, read)) {
      const bool listed =
          std::ranges::any_of(run.Shares, [&block](const Share& share) { return share.Root == block.Root; });
      if (!listed) {
        earlier.Others.push_back(std::move(block));
      }
    }
    earlier.Unreadable = !read;
    earlier.Error = read ? 0 : errno;
  }
  earlier.Open = fd;
  return earlier;
}

// Appends bytes [block.Start, block.End) of from to the end of to.
bool AppendBlock(int from, const Block& block, int to) { return CopyRange(from, block.Start, block.End, to); }

std::string RootsNamed(const std::vector<Block>& blocks) {
  std::string text = Plural(blocks.size(), "share", "shares");
  text.append(" (").append(blocks.front().Root).append(blocks.size() > 1 ? ", ...)" : ")");
  return text;
}

// No share failed: RECORDS is replaced, and an earlier RECORDS.failed goes unless it
// holds what this run must keep; the exit status, 1 when a share has gaps.
int CommitRecords(Run& run, const EarlierFailed& earlier, bool gaps) {
  const std::string& records = run.Arguments->Records;
  const std::string failed = records + ".failed";
  const bool keepEarlier = earlier.NotRegular || earlier.Unreadable || !earlier.Others.empty();
  // On disk before the rename, which (with the old .failed going) no stop signal cuts in two.
  (void)::fsync(run.Records.Descriptor);
  const StopSignalsBlocked blocked;
  if (!CommitOutputFile(run.Records)) {
    Message({"cannot write ", records, ": ", OutputFileFailure(run.Records, errno),
             KeptIn(run.Records, "; the records are kept in ")});
    return ExitFailure;
  }
  if (!keepEarlier) {
    (void)::unlink(failed.c_str());
  } else if (!earlier.Others.empty()) {
    Message({failed, " is kept: it holds the records an earlier run gathered of ", RootsNamed(earlier.Others),
             " this run did not list"});
  }
  if (gaps) {
    Message({records, " is written, but for the gaps named above"});
    return ExitDataFault;
  }
  return ExitDone;
}

// RECORDS, or RECORDS.failed; the exit status. Records an earlier run gathered in
// RECORDS.failed for shares this run does not list are never lost: a good run leaves that
// file as it is, a failed one carries them over into its own, after its records.
int Conclude(Run& run) {
  const std::string& records = run.Arguments->Records;
  bool complete = run.Gathering && run.Next == run.Shares.size() && run.Head == run.Shares.size();
  bool gaps = false;
  for (Share& share : run.Shares) {
    complete = complete && !share.Failed;
    gaps = gaps || share.Gaps;
    DiscardOutputFile(share.Spool);
    DiscardOutputFile(share.Kept);
    DiscardOutputFile(share.KeptErrors);
  }
  const std::string failed = records + ".failed";
  EarlierFailed earlier = ReadEarlierFailed(run, failed);
  int status = ExitDone;
  if (complete) {
    status = CommitRecords(run, earlier, gaps);
  } else if (earlier.Unreadable) {
    Message({"not complete, and ", failed, " cannot be read: ", ErrorText(earlier.Error),
             "; it is left as it is, as it may hold the records of shares this run did not list"});
    DiscardOutputFile(run.Records);
    status = ExitFailure;
  } else {
    bool carried = true;
    for (const Block& block : earlier.Others) {
      carried = carried && AppendBlock(earlier.Open, block, run.Records.Descriptor);
    }
    run.Records.Target = failed;
    if (!carried || !CommitOutputFile(run.Records)) {
      Message({"not complete, and ", failed, " could not be written: ", OutputFileFailure(run.Records, errno),
               KeptIn(run.Records, "; the records gathered are kept in ")});
      DiscardOutputFile(run.Records);
      status = ExitFailure;
    } else {
      Message({"not complete: ", records, run.RecordsExisted ? " is as it was" : " was not written",
               ", and the records gathered are in ", failed});
      if (!earlier.Others.empty()) {
        Message({failed, " also keeps, after them, the records an earlier run gathered of ",
                 RootsNamed(earlier.Others), " this run did not list"});
      }
      status = ExitShareFailed;
    }
  }
  if (earlier.Open >= 0) {
    ::close(earlier.Open);
  }
  return status;
}

}  // namespace

// --sqlite and --csv: the inventory's program, its targets, and its messages said as the
// run's own.
void PrepareInventory(Run& run) {
  const SharesArguments& arguments = *run.Arguments;
  ShareInventory& inventory = run.Inventory;
  inventory.Program = arguments.Inventory;
  inventory.Database = arguments.Database;
  inventory.DatabaseOption = arguments.DatabaseOption;
  inventory.CsvDirectory = arguments.CsvDirectory;
  inventory.SpoolBeside = arguments.Records;
  inventory.Say = [&run](std::initializer_list<std::string_view> parts) { Say(run, parts); };
}

// The shares the inventory could not file, each noted in its summary row's reason; false
// when there is one.
bool NoteInventoryFailures(Run& run) {
  for (const InventoryFailure& failure : run.Inventory.Failures) {
    std::string& reason = run.Shares[failure.Share].Reason;
    reason.append(reason.empty() ? "" : "; ").append("not filed: ").append(failure.What);
  }
  return run.Inventory.Failures.empty();
}

// Room for a descriptor a share, and with --keep-listings three more, the locks of its
// kept files (its listing, its client's messages, its outcome) held for the whole run; and
// some ten for each share running: the soft limit of open files raised as far as the hard
// one allows, when it is short.
void RaiseFileLimit(const SharesArguments& arguments) {
  const std::size_t perShare = arguments.KeepDirectory.empty() ? 1 : 4;
  const rlim_t wanted = static_cast<rlim_t>(perShare * arguments.Roots.size() + 16 * arguments.Jobs + 64);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// --resume: each share whose kept listing is whole is converted from it, not listed.
void FindResumable(Run& run) {
  for (Share& share : run.Shares) {
    KeptOutcome outcome;
    share.Resumed = KeptListingWhole(share.Root, share.KeptPath, share.KeptOutcomePath, outcome);
    share.KeptClient = outcome.Client;
  }
}

int RunShares(const SharesArguments& arguments) {
  RaiseFileLimit(arguments);
  // Processes a client started and left behind when it exited become this process's
  // children, so that their group can be seen to end and be reaped.
  (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
  Run run;
  run.Arguments = &arguments;
  run.Terminal = ::isatty(STDERR_FILENO) == 1;
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) {
    Message({"cannot open /dev/null: ", ErrorText(errno)});
    return ExitFailure;
  }
  run.DevNull = devNull;
  run.Shares.resize(arguments.Roots.size());
  for (std::size_t index = 0; index < arguments.Roots.size(); ++index) {
    run.Shares[index].Root = arguments.Roots[index];
    if (!arguments.KeepDirectory.empty()) {
      run.Shares[index].KeptPath = arguments.KeepDirectory + "/" + KeptListingName(arguments.Roots[index]);
      run.Shares[index].KeptErrorsPath =
          arguments.KeepDirectory + "/" + KeptErrorsName(arguments.Roots[index]);
      run.Shares[index].KeptOutcomePath =
          arguments.KeepDirectory + "/" + KeptOutcomeName(arguments.Roots[index]);
    }
  }
  PrepareInventory(run);
  Hold hold;
  if (!Prepare(run, hold)) {
    ::close(run.DevNull);
    return ExitFailure;
  }
  if (arguments.Resume) {
    FindResumable(run);
  }
  if (run.Terminal) {
    DrawProgress(run);
  }
  // With --keep-listings a stop says what is kept: it waits for the loop too.
  run.Deferred = !arguments.Summary.empty() || !arguments.KeepDirectory.empty();
  if (run.Deferred) {
    // Stop signals wait for the loop, which ends the run by them after the summary.
    InstallStopHandlers(StopMode::Deferred);
    const sigset_t held = StopSet();
    (void)::pthread_sigmask(SIG_BLOCK, &held, nullptr);
  }
  Loop(run);
  if (run.Deferred) {
    const sigset_t held = StopSet();
    (void)::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    if (StopSignal() != 0) {
      EndRunBySignal(run, StopSignal());
    }
  }
  DiscardListings(run.Inventory);
  const bool filed = NoteInventoryFailures(run);
  Summarize(run);
  int status = Conclude(run);
  if (!filed && status < ExitFailure) {
    Message({"the inventory is not complete: the shares not filed are named above"});
    status = ExitFailure;
  }
  if (run.Deferred) {
    if (StopSignal() != 0) {
      EndRunBySignal(run, StopSignal());
    }
    if (!WriteSummary(run) && status < ExitFailure) {
      status = ExitFailure;
    }
  }
  Release(hold);
  ::close(run.DevNull);
  return status;
}

}  // namespace unclist
