// unclist-compare's two sides, OLD and NEW: each file opened, every line checked as a
// record under its side's root, and its key (sort_key.h) written to the side's sort.
// Both sides are read at once, NEW by a thread of its own.
#pragma once

#include <string>

#include "compare/sort_child.h"

namespace unclist {

struct Side {
  const char* Root = nullptr;
  const char* File = nullptr;
  int Descriptor = -1;
  std::string Head;  // the root and a backslash
};

struct CompareOptions {
  bool IgnoreCase = false;
  Side Sides[2];  // OLD, NEW
};

// Opens both files; ends the command, naming the file, when one cannot be read.
void OpenSides(CompareOptions& options);

// Reads both sides into their sorts, and closes the sorts' inputs. A fault in a side's
// lines, or a sort that went away, ends the command: the first in the order of the files
// is the one named.
void FeedSorts(const CompareOptions& options, Sorter (&sorters)[2]);

}  // namespace unclist
