/*
 * Walks two sorted key streams in step, as a merge sort does, and turns each path into a line of
 * output, a count or both. Merge loads one key a side, compares the encoded paths and advances the
 * side it consumed, or both when they match. Advance also checks each side on its own: a line must
 * parse as a key and must not repeat the path before it. This relies on sort and the comparison
 * here using the same byte order.
 */
#include "compare/merge.h"

#include <cstring>
#include <string>
#include <string_view>

#include "command/command.h"
#include "compare/sort_key.h"

namespace unclist {
namespace {

// One side's sorted keys, read a line at a time; the line before is kept, so that a path
// twice in one file is seen as two equal keys in a row.
struct Stream {
  const Side* Of = nullptr;
  Sorter* Sort = nullptr;
  RecordReader Reader;
  std::string Line;  // the current line, copied out of the reader's buffer
  SortKey Parts;
  bool Has = false;
};

// Ends the command: key holds the path that the stream's current key held already.
[[noreturn]] void SamePathTwice(const Stream& stream, const SortKey& key, bool ignoreCase) {
  std::string firstPath;
  std::string secondPath;
  // Path is still encoded without --ignore-case and plain with it, hence the negated flag.
  AppendPlain(firstPath, stream.Parts.Path, !ignoreCase);
  AppendPlain(secondPath, key.Path, !ignoreCase);
  const char* const file = stream.Of->File;
  if (firstPath == secondPath) {
    Fatal({file, ": lines ", stream.Parts.Number, " and ", key.Number, " hold the same path: ", firstPath});
  }
  Fatal({file, ": lines ", stream.Parts.Number, " and ", key.Number,
         " hold paths that differ only in case: ", firstPath, " and ", secondPath});
}

void Advance(bool ignoreCase, Stream& stream) {
  std::string_view line;
  if (!NextLine(stream.Reader, line)) {
    if (stream.Reader.Error != 0) {
      Fatal({"reading from sort failed: ", std::strerror(stream.Reader.Error)});
    }
    stream.Has = false;
    return;
  }
  SortKey key;
  if (!ParseKey(line, ignoreCase, key)) {
    FinishSort(*stream.Sort);  // a sort that failed says so first
    Fatal({"sort gave a line that is not a key"});
  }
  // Equal paths are neighbours after sorting, so one look back finds every repeat. This has to run
  // before Line is overwritten, since the views in Parts point into it.
  if (stream.Has && key.Encoded == stream.Parts.Encoded) {
    SamePathTwice(stream, key, ignoreCase);
  }
  // The views in key point into the reader's buffer, which the next read may reuse. The line is
  // therefore copied and parsed again, so that Parts points into the stream's own copy.
  stream.Line.assign(line);
  (void)ParseKey(stream.Line, ignoreCase, stream.Parts);
  stream.Has = true;
}

void WriteSingle(const SortKey& key, bool ignoreCase, Counts& counts, OutputBuffer& out, std::string& text) {
  const bool old = key.Side == '1';
  text.assign(old ? "-\t" : "+\t");
  AppendPlain(text, key.Path, !ignoreCase);
  text.push_back('|');
  text.append(key.Size);
  text.push_back('\n');
  if (old) {
    ++counts.Gone;
    AddSize(counts.GoneBytes, key.Size);
  } else {
    ++counts.Added;
    AddSize(counts.AddedBytes, key.Size);
  }
  Put(out, text);
}

void WriteBoth(const SortKey& old, const SortKey& now, bool ignoreCase, Counts& counts, OutputBuffer& out,
               std::string& text) {
  if (SameSize(old.Size, now.Size)) {
    ++counts.Same;
    return;
  }
  ++counts.Resized;
  text.assign("~\t");
  // With --ignore-case the two sides may spell the path differently; OLD's spelling is the one
  // written.
  AppendPlain(text, old.Path, !ignoreCase);
  text.push_back('|');
  text.append(old.Size);
  text.push_back('|');
  text.append(now.Size);
  text.push_back('\n');
  Put(out, text);
}

}  // namespace

Counts Merge(const CompareOptions& options, Sorter (&sorters)[2], OutputBuffer& out) {
  const bool ignoreCase = options.IgnoreCase;
  Counts counts;
  Stream streams[2];
  for (int s = 0; s < 2; ++s) {
    streams[s].Of = &options.Sides[s];
    streams[s].Sort = &sorters[s];
    StartReading(streams[s].Reader, sorters[s].Output);
    Advance(ignoreCase, streams[s]);
  }
  Stream& old = streams[0];
  Stream& now = streams[1];
  std::string text;
  while (old.Has || now.Has) {
    // A side that has ended counts as the greater, so the other drains. Otherwise string_view
    // compares bytes as unsigned, as sort does in the C locale: with \a, \c in OLD and \b, \c in
    // NEW, the orders are -1, 1 and 0.
    const int order = !old.Has ? 1 : (!now.Has ? -1 : old.Parts.Encoded.compare(now.Parts.Encoded));
    if (order < 0) {
      WriteSingle(old.Parts, ignoreCase, counts, out, text);
      Advance(ignoreCase, old);
    } else if (order > 0) {
      WriteSingle(now.Parts, ignoreCase, counts, out, text);
      Advance(ignoreCase, now);
    } else {
      WriteBoth(old.Parts, now.Parts, ignoreCase, counts, out, text);
      Advance(ignoreCase, old);
      Advance(ignoreCase, now);
    }
  }
  return counts;
}

}  // namespace unclist
