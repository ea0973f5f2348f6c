// unclist-compare's sorts: a child `sort` for each side, in the C locale, its temporary
// files in $TMPDIR, fed keys on one pipe and read sorted on another, its own words
// caught on a third; and the one check, at start, that the sort on PATH keeps a line
// whole past a NUL byte, as the keys need (sort_key.h).
//
// A failure ends the command through Fatal (command.h): a message, the sorts stopped, and
// status 2, with nothing on standard output.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace unclist {

// $TMPDIR, or /tmp when it is not set.
std::string TemporaryDirectory();

// Fatal "the temporary directory DIR ($TMPDIR) is full", and what was said of it.
[[noreturn]] void TemporaryDirectoryFull(std::string_view detail);

struct Sorter {
  pid_t Child = -1;
  int Input = -1;   // the keys are written here
  int Output = -1;  // and read back sorted here
  int Errors = -1;  // what sort says
};

// Starts a sort; ends the command when it cannot.
Sorter StartSort();

// Waits for the sort, and ends the command with a message (its own words, on one line)
// when it failed.
void FinishSort(Sorter& sorter);

// Runs a sort once on a probe, and ends the command with a message when it is not a sort
// the keys can go through.
void CheckSortKeepsNulBytes();

}  // namespace unclist
