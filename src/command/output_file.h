// A file a command writes in place of another, all or nothing.
//
// The new content is built in a temporary file beside the target (same directory, so the
// rename is atomic), named ".TARGET-NAME.unclist-tmp.XXXXXX" so that a leftover of a run
// ended by SIGKILL is recognisable and the next run over the same target removes it
// (RemoveStaleTemporaries). It takes the old target's mode and group, or 0666 less the
// umask when there was none. The temporary file is registered with stop_signals.h, so a
// stop signal removes it. CommitOutputFile flushes it to disk and renames it over the
// target; DiscardOutputFile removes it.
#pragma once

#include <string>
#include <string_view>

namespace unclist {

struct OutputFile {
  std::string Target;     // the path the file is committed to
  std::string Temporary;  // the file being written; empty once committed or discarded
  int Descriptor = -1;    // open for writing while Temporary is not empty
};

// Creates the temporary file for target; false with errno set on a failure (the
// directory cannot be written, the target is a directory...).
bool OpenOutputFile(OutputFile& file, std::string_view target);

// Writes all of data; false with errno set on a failure.
bool WriteOutputFile(const OutputFile& file, std::string_view data) noexcept;

// fsyncs, closes and renames the temporary file over the target, with the stop signals
// blocked so that the rename and the registry agree; false with errno set, and the
// temporary file removed, on a failure.
bool CommitOutputFile(OutputFile& file) noexcept;

// Closes and removes the temporary file; nothing when there is none.
void DiscardOutputFile(OutputFile& file) noexcept;

// Removes what runs over target ended by SIGKILL left: the files in target's directory
// named as OpenOutputFile names its temporaries for target. Only a command that holds a
// lock for target may call it, as another run's temporary file is named the same way.
void RemoveStaleTemporaries(std::string_view target);

}  // namespace unclist
