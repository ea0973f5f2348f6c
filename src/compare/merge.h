// unclist-compare's merge: one pass over the two sides' sorted keys (sort_key.h), a path
// at a time, writing a line for each difference,
//
//   -<TAB>PATH|SIZE                 only in OLD
//   +<TAB>PATH|SIZE                 only in NEW
//   ~<TAB>PATH|OLD-SIZE|NEW-SIZE    in both, with different sizes
//
// and counting them. A path twice in one side (or, with --ignore-case, two that differ
// only in case) ends the command, naming both lines. It holds one path a side at a time.
#pragma once

#include <cstdint>

#include "command/output_buffer.h"
#include "compare/sides.h"
#include "compare/sort_child.h"
#include "records/records.h"

namespace unclist {

struct Counts {
  std::uint64_t Gone = 0;
  std::uint64_t Added = 0;
  std::uint64_t Resized = 0;
  std::uint64_t Same = 0;
  ExactTotal GoneBytes;
  ExactTotal AddedBytes;
};

// Merges what the sorts give into out; ends the command when a sort gives what is not a
// key, or a side holds a path twice.
Counts Merge(const CompareOptions& options, Sorter (&sorters)[2], OutputBuffer& out);

}  // namespace unclist
