// A file a command writes in place of another, all or nothing, and what it may replace.
//
// Only a regular file, or a name that is not there, is replaced: a directory, a device, a
// FIFO, a socket, or a symbolic link to one of them or to nothing is refused and left as it
// is (ExamineOutputTarget says why). A symbolic link to a regular file is followed: the file
// it leads to is replaced, in its own directory, and the link stays.
//
// The new content is built in a temporary file beside the file replaced (same directory, so
// the rename is atomic), named ".NAME.unclist-tmp.XXXXXX" so that a leftover of a run ended
// by SIGKILL is recognisable and the next run over the same target removes it
// (RemoveStaleTemporaries). It takes the old file's mode, group, owner (when the command
// runs as root), ACLs and other extended attributes, or 0666 less the umask when there was
// none. The temporary file is registered with stop_signals.h, so a stop signal removes it.
// CommitOutputFile checks the target once more, flushes the file to disk and renames it over
// the target; when it cannot, what was written is kept under a name of its own beside it.
// DiscardOutputFile removes it.
#pragma once

#include <string>
#include <string_view>

namespace unclist {

// What a target names, for a command about to replace it.
struct OutputTarget {
  std::string Path;     // the file replaced: the target, its symbolic links followed
  bool Exists = false;  // Path is a regular file that is there
  std::string Refusal;  // why the target is not replaced ("it is a FIFO"); empty when it may be
};

// Looks at target without changing anything. A command calls it before it takes a lock or
// starts any work, and refuses a target with a Refusal (status 2).
OutputTarget ExamineOutputTarget(std::string_view target);

struct OutputFile {
  std::string Target;     // the path the file is committed to (it may be set anew before)
  std::string Temporary;  // the file being written; empty once committed, kept or discarded
  int Descriptor = -1;    // open for writing while Temporary is not empty
  std::string Refusal;    // after a failure: why the target was refused, if it was
  std::string Kept;       // after a commit that failed: where the content stays, if kept
};

// Creates the temporary file for target; false with errno set on a failure (the directory
// cannot be written, the old file's attributes cannot be kept...), with Refusal set (and
// errno EINVAL) when the target is not one to replace. An extended attribute of the old
// file that cannot be set on the new one fails it, with Refusal naming it: a file without
// the old one's ACL could let in whom the ACL kept out. Only the security namespace is let
// go, as the system labels a new file itself; and the owner and group are kept where the
// system lets the user give them (the owner as root, the group to its members).
bool OpenOutputFile(OutputFile& file, std::string_view target);

// Why the last OpenOutputFile or CommitOutputFile of file failed, error being its errno:
// the refusal of the target, or the system's text for error.
std::string OutputFileFailure(const OutputFile& file, int error);

// "PHRASE" followed by the path the content was kept under, or "" when nothing was kept:
// KeptIn(file, "; the records are kept in ") ends a caller's message.
std::string KeptIn(const OutputFile& file, std::string_view phrase);

// Writes all of data; false with errno set on a failure.
bool WriteOutputFile(const OutputFile& file, std::string_view data) noexcept;

// fsyncs, closes and renames the temporary file over the file Target names now (examined
// again: Refusal set when it is no longer one to replace), with the stop signals blocked so
// that the rename and the registry agree; false with errno set on a failure. The temporary
// file is removed when it could not be written to disk; when only the target was refused or
// the rename failed, it stays as "NAME.kept" (or "NAME.kept.N") beside it, named in Kept,
// which no later run removes; failing that, under its own name.
bool CommitOutputFile(OutputFile& file);

// Closes and removes the temporary file; nothing when there is none.
void DiscardOutputFile(OutputFile& file) noexcept;

// Removes what runs over target ended by SIGKILL left: the files in the directory of the
// file target leads to, named as OpenOutputFile names its temporaries for target. Only a command that holds a
// lock for target may call it, as another run's temporary file is named the same way.
void RemoveStaleTemporaries(std::string_view target);

// A lock on target against another run that writes it: the file ".NAME.unclist-lock" beside
// the file target leads to (so that runs through two links to one file exclude each other), held with
// flock(2) from LockOutputFile to UnlockOutputFile and removed then. It is registered with stop_signals.h, so
// a stop signal removes it too; one left by a run ended by SIGKILL holds no lock, and the next run takes it
// over and removes it.
struct OutputLock {
  std::string Path;     // the lock file; empty when not held
  int Descriptor = -1;  // open, and locked, while Path is not empty
};

// Takes the lock for target; false with errno set on a failure, EWOULDBLOCK when another
// run holds it.
bool LockOutputFile(OutputLock& lock, std::string_view target);

// Removes the lock file and releases the lock; nothing when it is not held.
void UnlockOutputFile(OutputLock& lock) noexcept;

}  // namespace unclist
