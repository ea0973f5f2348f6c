// unclist-compare: the records of one share before and after, or of the source and the
// target of a copy, compared path by path.
//
// Every record of OLD and NEW is checked (sides.h) and written as a sort key (sort_key.h)
// to a child `sort` of its side (sort_child.h), both sides fed at once, each sort with a
// buffer of 256 MiB beyond which it spills to $TMPDIR; one pass over the two sorted
// streams (merge.h) writes the differences into an unnamed temporary file
// (differences.h), which goes to standard output only once everything held: a command
// that fails writes nothing there. The command itself holds a block of input, a block of
// output and one path a side at a time. This file is its start-up: the arguments, and the
// steps in their order.
#include <string>
#include <string_view>

#include "command/command.h"
#include "command/decimal.h"
#include "command/output_buffer.h"
#include "compare/differences.h"
#include "compare/merge.h"
#include "compare/sides.h"
#include "compare/sort_child.h"
#include "grammar/share_root.h"
#include "records/records.h"

namespace unclist {
namespace {

constexpr std::string_view Usage =
    "usage: unclist-compare [--ignore-case] OLD-ROOT OLD NEW-ROOT NEW\n"
    "Compares the records of the share OLD-ROOT in the file OLD with those of NEW-ROOT in\n"
    "NEW, path by path: one line per difference on standard output, sorted by path,\n"
    "\n"
    "  -<TAB>PATH|SIZE                 only in OLD\n"
    "  +<TAB>PATH|SIZE                 only in NEW\n"
    "  ~<TAB>PATH|OLD-SIZE|NEW-SIZE    in both, with different sizes\n"
    "\n"
    "and a summary of the counts and of the bytes only in either on standard error.\n"
    "Each ROOT is a share's UNC root, such as '\\\\srv\\data' (quoted for the shell).\n"
    "Needs GNU sort on PATH, or another sort that keeps lines whole past a NUL byte.\n"
    "\n"
    "  --ignore-case  paths whose ASCII letters differ only in case are one path,\n"
    "                 as on a case-blind share\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status: 0 the same paths at the same sizes, 1 they differ, 2 a usage or input\n"
    "error (nothing is written on standard output).\n";

constexpr OptionDefinition Options[] = {{"--ignore-case"}};

CompareOptions ParseArguments(const CommandLine& line) {
  CompareOptions options;
  options.IgnoreCase = !line.Options.empty();  // --ignore-case, the one option
  if (line.Operands.size() != 4) {
    UsageError({"usage: unclist-compare [--ignore-case] OLD-ROOT OLD NEW-ROOT NEW"});
  }
  for (std::size_t s = 0; s < 2; ++s) {
    Side& side = options.Sides[s];
    side.Root = line.Operands[2 * s].data();
    side.File = line.Operands[2 * s + 1].data();
    const std::string_view root = side.Root;
    if (!IsShareRoot(root)) {
      UsageError({"not a share root of the form \\\\SERVER\\SHARE: ", root});
    }
    side.Head = std::string(root) + "\\";
  }
  return options;
}

void Summarize(const Counts& counts) {
  const DecimalDigits gone(counts.Gone);
  const DecimalDigits added(counts.Added);
  const DecimalDigits resized(counts.Resized);
  const DecimalDigits same(counts.Same);
  const std::string goneBytes = TotalText(counts.GoneBytes);
  const std::string addedBytes = TotalText(counts.AddedBytes);
  Message({gone.View(), " only in old (", goneBytes, " bytes), ", added.View(), " only in new (", addedBytes,
           " bytes), ", resized.View(), " size differs, ", same.View(), " same"});
}

int Run(const CommandLine& line) {
  CompareOptions options = ParseArguments(line);
  OpenSides(options);
  CheckSortKeepsNulBytes();
  const int differences = OpenDifferences();
  Sorter sorters[2];
  sorters[0] = StartSort();
  sorters[1] = StartSort();
  FeedSorts(options, sorters);
  static OutputBuffer out;
  out.Descriptor = differences;
  const Counts counts = Merge(options, sorters, out);
  FinishSort(sorters[0]);
  FinishSort(sorters[1]);
  FlushDifferences(out);
  WriteDifferences(differences);
  Summarize(counts);
  return counts.Gone + counts.Added + counts.Resized == 0 ? ExitDone : ExitDataFault;
}

}  // namespace
}  // namespace unclist

int main(int argc, char** argv) {
  const unclist::CommandLine line =
      unclist::StartCommand({"unclist-compare", unclist::Usage, unclist::WritesStandardOutput,
                             unclist::StopMode::Immediate, unclist::Options},
                            argc, argv);
  return unclist::Run(line);
}
