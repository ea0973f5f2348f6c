// unclist-shares' run: the shares listed, cleaned and converted, JOBS at a time, and
// their records gathered in the order of the arguments.
//
// Each share is a pipeline of two children, each leading a process group of its own and
// registered with stop_signals.h: the client (LIST_SHARE ROOT, standard input /dev/null),
// whose output this process reads, keeps (--keep-listings) and cleans, and whose standard
// error it reads through a pipe too, each line repeated after the share and kept as
// SERVER,SHARE.err beside the kept listing; and unclist, which
// reads the cleaned listing from this process and writes its records straight into a
// file: the records' temporary file when every share before it has been gathered, else a
// temporary file of its own, appended to the records when its turn comes. One poll loop
// moves the bytes, reaps the children (through pidfds) and draws the progress.
#pragma once

#include <cstddef>

#include "shares/arguments.h"

namespace unclist {

// unclist-shares' own status: a share failed, and what was gathered is in RECORDS.failed.
inline constexpr int ExitShareFailed = 3;

// Runs every share, each ending complete, complete with gaps or failed, then writes
// RECORDS when no share failed or RECORDS.failed (what was gathered) when one did; returns
// the exit status: 0 RECORDS written, 1 written with gaps, 3 a share failed, or 2 when the
// records could not be written at all.
int RunShares(const SharesArguments& arguments);

}  // namespace unclist
