// The front end in-process: the splitter gives the same lines however the bytes are
// pushed, and the classifier gives each kind of client line its class and its parts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/client_line.h"
#include "frontend/line_splitter.h"
#include "frontend/listing_check.h"

namespace unclist {
namespace {

// One run's result. The lines are copied into strings, so two runs can be compared after their
// splitters are gone, and the defaulted equality checks the lines and the NUL count together.
struct Split {
  std::vector<std::string> Lines;
  std::uint64_t NulBytes = 0;
  friend bool operator==(const Split&, const Split&) = default;
};

// The lines of input pushed in pieces of the sizes given (the rest in one piece).
Split SplitInPieces(std::string_view input, const std::vector<std::size_t>& pieces) {
  LineSplitter splitter;
  Split split;
  const auto keep = [&split](std::string_view line) { split.Lines.emplace_back(line); };
  for (const std::size_t piece : pieces) {
    // A piece larger than what is left is clamped to the rest, so a split at input.size() pushes
    // everything here and leaves an empty view for the last push, which must change nothing.
    const std::size_t size = std::min(piece, input.size());
    PushBytes(splitter, input.substr(0, size), keep);
    input.remove_prefix(size);
  }
  PushBytes(splitter, input, keep);
  // A last line without a line end comes out only here: the "d" of "a\nb\r\nc\rd" is still held
  // when the pushes are over.
  FinishBytes(splitter, keep);
  split.NulBytes = splitter.NulBytes;
  EXPECT_EQ(splitter.Lines, split.Lines.size());
  return split;
}

TEST(LineSplitter, LinesAreTheSameHoweverTheBytesArePushed) {
  using namespace std::string_literals;
  // LF, CR LF and a lone CR each end one line, so "\r\r\n\n\r" is four empty lines and no fifth.
  // NUL bytes are dropped and counted, even between CR and LF: in the third input "\r\0\0\n" is
  // one line end, and 2 + 1 + 1 + 1 NULs give 5. A NUL after the last LF starts no line. The s
  // suffix keeps the NULs, at which a plain literal would be cut.
  const std::vector<std::pair<std::string, Split>> cases = {
      {"a\nb\r\nc\rd", {{"a", "b", "c", "d"}, 0}},
      {"\r\r\n\n\r", {{"", "", "", ""}, 0}},
      {"a\r\0\0\nb\0\r\0c\n\0"s, {{"a", "b", "c"}, 5}},
      {"\0\0\n"s, {{""}, 2}},
      {"x\n\0"s, {{"x"}, 1}},
      {std::string(70000, 'l') + "\r\n" + std::string(3, 'm'), {{std::string(70000, 'l'), "mmm"}, 0}},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(SplitInPieces(input, {}), expected);
    // Parentheses matter here: input.size() pieces of one byte each. The braces in the call below
    // make one piece of at bytes.
    EXPECT_EQ(SplitInPieces(input, std::vector<std::size_t>(input.size(), 1)), expected) << "byte by byte";
    // The bound of 40 covers every place in the short inputs, both ends included, and spares the
    // 70000-byte line a run for each of its bytes.
    for (std::size_t at = 0; at <= input.size() && at < 40; ++at) {
      EXPECT_EQ(SplitInPieces(input, {at}), expected) << "split at " << at;
    }
  }
}

TEST(LineSplitter, AHeldLineKeepsItsBufferForTheNext) {
  LineSplitter splitter;
  std::size_t lines = 0;
  const auto count = [&lines](std::string_view) { ++lines; };
  const std::string half(5000, 'h');
  PushBytes(splitter, half, count);
  // Completes a line of 10000 bytes and leaves 5000 held again, so the capacity read next is that
  // of a buffer already used across pushes.
  PushBytes(splitter, half + "\n" + half, count);
  const std::size_t capacity = splitter.Held.capacity();
  PushBytes(splitter, half + "\n", count);
  EXPECT_EQ(lines, 2U);
  // The third push completes a second line of 10000 bytes. An unchanged capacity shows that the
  // buffer was neither released nor grown for it.
  EXPECT_EQ(splitter.Held.capacity(), capacity);
}

TEST(ClientLine, EachKindAndItsParts) {
  const std::string dated = "  Tue Dec 22 16:14:19 2026";
  // Read from the right after the 26-byte date field: digits, spaces, the attribute word, spaces,
  // and the rest is the name, inner space included. The line is a named string because the parts
  // are views into it.
  const std::string line = "  q1 draft.txt   DA  2048" + dated;
  const ClientLine entry = ClassifyClientLine(line);
  EXPECT_EQ(entry.Kind, ClientLineKind::Entry);
  EXPECT_EQ(entry.Entry.EntryName, "q1 draft.txt");
  EXPECT_EQ(entry.Entry.AttributeText, "DA");
  EXPECT_EQ(entry.Entry.SizeText, "2048");
  EXPECT_TRUE(entry.Entry.IsDirectory);
  EXPECT_EQ(entry.DateField, dated);

  std::string_view status;
  std::string_view pattern;
  const ClientLine error = ClassifyClientLine("NT_STATUS_ACCESS_DENIED listing \\Private\\*");
  EXPECT_EQ(error.Kind, ClientLineKind::ClientError);
  EXPECT_EQ(error.StatusWord, "NT_STATUS_ACCESS_DENIED");
  EXPECT_EQ(error.Pattern, "\\Private\\*");
  // Nothing follows the prefix, so there is no status word and the line is no client error.
  EXPECT_FALSE(IsClientErrorLine("NT_STATUS_ listing \\x", status, pattern));

  EXPECT_EQ(ClassifyClientLine("\t\t1 blocks of size 512. 0 blocks available").Kind, ClientLineKind::Summary);
  EXPECT_EQ(ClassifyClientLine("\\\\srv\\data").Kind, ClientLineKind::ShareHeader);
  // Two backslashes with no server or share after them are no share root, so the line counts as a
  // directory header.
  EXPECT_EQ(ClassifyClientLine("\\\\").Kind, ClientLineKind::DirectoryHeader);
  EXPECT_EQ(ClassifyClientLine("\\reports").Kind, ClientLineKind::DirectoryHeader);
  // Exactly 28 bytes, the 2 of the leading field and the 26 of the trailing one, which leaves no
  // room for entry text.
  EXPECT_EQ(ClassifyClientLine("a line of twenty-eight bytes").Kind, ClientLineKind::PassedOver);
  EXPECT_EQ(ClassifyClientLine("  ..  also passed over by unclist, whatever").Kind,
            ClientLineKind::PassedOver);
  // The first two bytes, "x ", fall in the leading field. That leaves "N 5": size 5, attribute
  // word N and no name, hence CutName. DateField stays empty although the line ends in a date.
  const std::string rest = "x N 5" + dated;
  const ClientLine cut = ClassifyClientLine(rest);
  EXPECT_EQ(cut.Kind, ClientLineKind::NotInLayout);
  EXPECT_EQ(cut.Fault, LayoutFault::CutName);
  EXPECT_TRUE(cut.DateField.empty());
}

// The date field's edges, each place alone: the day, the hour, the minute and the second
// at their largest and one past it, the day's tens (a space, never 0), the names' case.
TEST(ClientLine, DateFieldAtTheEdgesOfEachPlace) {
  // Only the form counts, so Feb 31 and second 60 pass. The field one byte short pulls the "1" of
  // the size into the 26 bytes, and the trailing space shifts them all by one.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"  Tue Dec 22 16:14:19 2026", true},  {"  Mon Jan  1 00:00:00 0000", true},
      {"  Sun Feb 31 23:59:60 9999", true},  {"  Sat Nov 30 23:59:59 1969", true},
      {"  Thu Jul 10 09:09:09 2038", true},  {"  Tue Dec  0 16:14:19 2026", false},
      {"  Tue Dec 01 16:14:19 2026", false}, {"  Tue Dec 32 16:14:19 2026", false},
      {"  Tue Dec 40 16:14:19 2026", false}, {"  Tue Dec 3  16:14:19 2026", false},
      {"  Tue Dec 22 24:14:19 2026", false}, {"  Tue Dec 22 30:14:19 2026", false},
      {"  Tue Dec 22 16:60:19 2026", false}, {"  Tue Dec 22 16:14:61 2026", false},
      {"  Tue Dec 22 16:14:70 2026", false}, {"  Tue Dec 22 1:14:19  2026", false},
      {"  Tue Dec 22 16:14:19 20x6", false}, {"  Tue Dec 22 16-14:19 2026", false},
      {"  tue Dec 22 16:14:19 2026", false}, {"  Tue DEC 22 16:14:19 2026", false},
      {"  Tux Dec 22 16:14:19 2026", false}, {" Tue Dec 22 16:14:19 2026", false},
      {"x Tue Dec 22 16:14:19 2026", false}, {"  Tue Dec 22 16:14:19 2026 ", false},
  };
  for (const auto& [field, dated] : cases) {
    EXPECT_EQ(EndsInDateField("  name  A  1" + field), dated) << field;
  }
  // The explicit length of 26 keeps the NULs in the view. Without it the view would end after two
  // spaces and never test NULs in place of the day's name.
  EXPECT_FALSE(EndsInDateField(std::string_view("  \0\0\0 Dec 22 16:14:19 2026", 26)));
}

TEST(ListingCheck, CountsWhatTheListingHeld) {
  ListingCleaner cleaner = StartClean("\\\\srv\\data");
  std::string out;
  // One LF is added for each line passed on, so the count at the end is the number of calls: three
  // for the four lines read.
  const auto sink = [&out](std::string_view line) { out.append(line).append("\n"); };
  CleanBytes(cleaner,
             "  a.txt  A  10  Tue Dec 22 16:14:19 2026\r\n  b.txt  A  32  Tue Dec 22 16:14:19 2026\r\n"
             "  sub  D  0  Tue Dec 22 16:14:19 2026\r\n\t\t1 blocks of size 512. 0 blocks available\r\n",
             sink);
  FinishClean(cleaner, sink);
  const ListingCounts& counts = cleaner.Check.Counts;
  EXPECT_EQ(counts.Lines, 4U);
  EXPECT_EQ(counts.Entries, 3U);
  EXPECT_EQ(counts.Files, 2U);
  EXPECT_EQ(counts.Directories, 1U);
  // 10 + 32, the sizes of the two files.
  EXPECT_EQ(counts.FileBytes, 42U);
  EXPECT_TRUE(CheckClean(cleaner.Check));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
}

TEST(ClientLine, OnlyTheListingsOwnDotEntriesArePassedOver) {
  const std::string dated = "  Tue Dec 22 16:14:19 2026";
  struct Case {
    std::string Line;
    ClientLineKind Kind;
    // True for a line that is an entry here but that unclist itself skips, because its name is a
    // dot or two dots alone or begins with them and a space.
    bool PassedOverByUnclist;
  };
  // The dot alone is passed over as the directory's own entry with D and size 0, but is a file
  // with A and size 1. The name ". dir" stays an entry even with D and 0.
  const std::vector<Case> cases = {
      {"  .                                   D        0" + dated, ClientLineKind::PassedOver, false},
      {"  ..                                  D        0" + dated, ClientLineKind::PassedOver, false},
      {"  . dot space                         A        7" + dated, ClientLineKind::Entry, true},
      {"  .. dotdotspace                      A        8" + dated, ClientLineKind::Entry, true},
      {"  . dir                               D        0" + dated, ClientLineKind::Entry, true},
      {"  .                                   A        1" + dated, ClientLineKind::Entry, true},
      {"  .hidden                             H        2" + dated, ClientLineKind::Entry, false},
      {"  . not in the layout, 28 bytes and more", ClientLineKind::PassedOver, false},
  };
  for (const Case& test : cases) {
    const ClientLine line = ClassifyClientLine(test.Line);
    EXPECT_EQ(line.Kind, test.Kind) << test.Line;
    EXPECT_EQ(line.PassedOverByUnclist, test.PassedOverByUnclist) << test.Line;
  }
}

// How a listing ends, whatever the pieces its bytes come in.
TEST(ListingCheck, TheEndIsCompleteOnlyWhenTheClientSaysSo) {
  const std::string entry = "  a.txt  A  10  Tue Dec 22 16:14:19 2026\n";
  const std::string summary = "\t\t1 blocks of size 512. 0 blocks available";
  const std::string denied = "NT_STATUS_ACCESS_DENIED listing \\x\\*\n";
  // Complete needs the summary after the last entry; blank lines may follow it, another entry
  // makes it CutShort. Without a summary, a client error turns CutShort into Unconfirmed, unless
  // the last line itself breaks off, as the 20-byte cut does.
  const std::vector<std::pair<std::string, ListingEnd>> cases = {
      {"", ListingEnd::Empty},
      {"\n\r\n", ListingEnd::Empty},
      {entry + summary + "\n", ListingEnd::Complete},
      {entry + summary, ListingEnd::Complete},
      {entry + summary + "\n\n\r\n", ListingEnd::Complete},
      {entry + summary + "\n" + entry, ListingEnd::CutShort},
      {entry, ListingEnd::CutShort},
      {entry.substr(0, 20), ListingEnd::CutShort},
      {denied + entry, ListingEnd::Unconfirmed},
      {denied + entry.substr(0, 20), ListingEnd::CutShort},
      {denied + entry + summary + "\n", ListingEnd::Complete},
  };
  for (const auto& [input, end] : cases) {
    // Byte by byte, then all in one piece. For the empty input the push loop never runs, and
    // FinishClean alone must give Empty.
    for (const std::size_t piece : {std::size_t{1}, input.size() + 1}) {
      ListingCleaner cleaner = StartClean("\\\\srv\\data");
      const auto sink = [](std::string_view) {};
      for (std::size_t at = 0; at < input.size(); at += piece) {
        CleanBytes(cleaner, std::string_view(input).substr(at, piece), sink);
      }
      FinishClean(cleaner, sink);
      // Read only after FinishClean, since a later entry can still undo a summary already seen.
      EXPECT_EQ(cleaner.Check.End, end) << input << ", pieces of " << piece;
    }
  }
}

TEST(ListingCheck, ShownTextEscapesControlBytesAndIsBounded) {
  using namespace std::string_literals;
  EXPECT_EQ(ShownText("\\srv\\a b"), "\\srv\\a b");
  // Control bytes, DEL and NUL become \x and two capital hex digits, so a terminal sequence in a
  // name is shown and not acted on. Bytes from 0x80 up, as in the next check, pass unchanged.
  EXPECT_EQ(ShownText("a\tb\x1b[2J\x7f\0c"s), "a\\x09b\\x1B[2J\\x7F\\x00c");
  EXPECT_EQ(ShownText("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
  // The default bound is 200 bytes, and the dots come on top of it. Text exactly as long as the
  // bound, like the six bytes below, is not cut.
  EXPECT_EQ(ShownText(std::string(300, 'x')), std::string(200, 'x') + "...");
  EXPECT_EQ(ShownText("abcdef", 6), "abcdef");
  EXPECT_EQ(ShownText("abcdefg", 6), "abcdef...");
}

}  // namespace
}  // namespace unclist
