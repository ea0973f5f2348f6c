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
[[noreturn]] void SamePathTwice(const Stream& stream, const SortKey& key, bool ignore_case) {
  std::string first_path;
  std::string second_path;
  AppendPlain(first_path, stream.Parts.Path, !ignore_case);
  AppendPlain(second_path, key.Path, !ignore_case);
  const char* const file = stream.Of->File;
  if (first_path == second_path) {
    Fatal({file, ": lines ", stream.Parts.Number, " and ", key.Number, " hold the same path: ", first_path});
  }
  Fatal({file, ": lines ", stream.Parts.Number, " and ", key.Number,
         " hold paths that differ only in case: ", first_path, " and ", second_path});
}

void Advance(bool ignore_case, Stream& stream) {
  std::string_view line;
  if (!NextLine(stream.Reader, line)) {
    if (stream.Reader.Error != 0) {
      Fatal({"reading from sort failed: ", std::strerror(stream.Reader.Error)});
    }
    stream.Has = false;
    return;
  }
  SortKey key;
  if (!ParseKey(line, ignore_case, key)) {
    FinishSort(*stream.Sort);  // a sort that failed says so first
    Fatal({"sort gave a line that is not a key"});
  }
  if (stream.Has && key.Encoded == stream.Parts.Encoded) {
    SamePathTwice(stream, key, ignore_case);
  }
  stream.Line.assign(line);
  (void)ParseKey(stream.Line, ignore_case, stream.Parts);
  stream.Has = true;
}

void WriteSingle(const SortKey& key, bool ignore_case, Counts& counts, OutputBuffer& out, std::string& text) {
  const bool old = key.Side == '1';
  text.assign(old ? "-\t" : "+\t");
  AppendPlain(text, key.Path, !ignore_case);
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

void WriteBoth(const SortKey& old, const SortKey& now, bool ignore_case, Counts& counts, OutputBuffer& out,
               std::string& text) {
  if (SameSize(old.Size, now.Size)) {
    ++counts.Same;
    return;
  }
  ++counts.Resized;
  text.assign("~\t");
  AppendPlain(text, old.Path, !ignore_case);
  text.push_back('|');
  text.append(old.Size);
  text.push_back('|');
  text.append(now.Size);
  text.push_back('\n');
  Put(out, text);
}

}  // namespace

Counts Merge(const CompareOptions& options, Sorter (&sorters)[2], OutputBuffer& out) {
  const bool ignore_case = options.IgnoreCase;
  Counts counts;
  Stream streams[2];
  for (int s = 0; s < 2; ++s) {
    streams[s].Of = &options.Sides[s];
    streams[s].Sort = &sorters[s];
    StartReading(streams[s].Reader, sorters[s].Output);
    Advance(ignore_case, streams[s]);
  }
  Stream& old = streams[0];
  Stream& now = streams[1];
  std::string text;
  while (old.Has || now.Has) {
    const int order = !old.Has ? 1 : (!now.Has ? -1 : old.Parts.Encoded.compare(now.Parts.Encoded));
    if (order < 0) {
      WriteSingle(old.Parts, ignore_case, counts, out, text);
      Advance(ignore_case, old);
    } else if (order > 0) {
      WriteSingle(now.Parts, ignore_case, counts, out, text);
      Advance(ignore_case, now);
    } else {
      WriteBoth(old.Parts, now.Parts, ignore_case, counts, out, text);
      Advance(ignore_case, old);
      Advance(ignore_case, now);
    }
  }
  return counts;
}

}  // namespace unclist
