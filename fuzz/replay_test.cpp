// The fuzzer's check outside libFuzzer, in every test run: the seed corpus, every input
// the fuzzer ever found, and inputs built around the places where the streams change
// blocks, converted by the program and held against the model, the corpus also read in
// short reads of several fixed patterns.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion_harness.h"
#include "listing_model.h"

namespace unclist {
namespace {

std::string FileBytes(const std::filesystem::path& path) {
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::ifstream file(path, std::ios::binary);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(file.good()) << path;
  return bytes;
}

// Every regular file below the directory, dot files (such as .gitkeep) excepted.
std::vector<std::filesystem::path> InputsIn(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
      inputs.push_back(entry.path());
    }
  }
  return inputs;
}

// The model itself is held against the hand-checked records of the fixture, so that a
// fault shared by model and program cannot hide in the comparisons below.
TEST(ConversionModel, GivesTheFixtureRecords) {
  const std::filesystem::path fixtures = UNCLIST_FIXTURES;
  EXPECT_EQ(model::ExpectedRecords(FileBytes(fixtures / "two-shares.listing")),
            FileBytes(fixtures / "two-shares.expected"));
}

// Each fuzz input as the fuzzer runs it, with the read sizes its first bytes choose.
void ExpectAgreementOn(const std::filesystem::path& path) {
  const std::string bytes = FileBytes(path);
  const harness::FuzzCase input = harness::DecodeFuzzInput(bytes);
  EXPECT_EQ(harness::Difference(input.Listing, input.Sizes), "") << path;
}

TEST(ConversionReplay, SeedCorpusAgreesWithModel) {
  const auto inputs = InputsIn(UNCLIST_FUZZ_CORPUS);
  ASSERT_FALSE(inputs.empty());
  for (const auto& path : inputs) {
    ExpectAgreementOn(path);
  }
}

TEST(ConversionReplay, FoundInputsAgreeWithModel) {
  for (const auto& path : InputsIn(UNCLIST_FUZZ_REGRESSIONS)) {
    ExpectAgreementOn(path);
  }
}

// The corpus's listings whatever read sizes their inputs chose, read byte by byte, in
// reads that move every block boundary by one, and in a few mixed patterns: every CR LF
// split between two reads, every line end as the last byte of a read.
TEST(ConversionReplay, SeedCorpusAgreesInShortReads) {
  const std::vector<std::vector<std::size_t>> patterns = {
      {1}, {2}, {7}, {255}, {256, 1}, {3, 256, 17, 128}, {100, 1, 1, 254}};
  for (const auto& path : InputsIn(UNCLIST_FUZZ_CORPUS)) {
    const std::string bytes = FileBytes(path);
    const std::string_view listing = harness::DecodeFuzzInput(bytes).Listing;
    for (const auto& sizes : patterns) {
      EXPECT_EQ(harness::Difference(listing, sizes), "")
          << path << " in reads of " << testing::PrintToString(sizes);
    }
  }
}

// An input of more one-byte messages than a socket holds at once is still delivered
// whole: the rest is sent while the conversion reads.
TEST(ConversionHarness, DeliversMoreThanTheSocketHolds) {
  const std::string date = "  Mon Dec 21 09:12:40 2026";
  std::string listing = "\\\\srv\\data\r\n";
  while (listing.size() < 40000) {
    listing.append("  f").append(std::to_string(listing.size())).append(" A 12").append(date).append("\r\n");
  }
  const std::vector<std::size_t> bytewise = {1};
  EXPECT_EQ(harness::Difference(listing, bytewise), "");
}

TEST(ConversionHarness, DecodesTheReadSizesOfAFuzzInput) {
  using namespace std::string_view_literals;
  const harness::FuzzCase file = harness::DecodeFuzzInput("\x00\\\\srv"sv);
  EXPECT_TRUE(file.Sizes.empty());
  EXPECT_EQ(file.Listing, "\\\\srv");
  // 0x23: the low five bits give three sizes; bytes 0, 0xFF and 6 read 1, 256 and 7.
  const harness::FuzzCase chosen = harness::DecodeFuzzInput("\x23\x00\xFF\x06listing"sv);
  EXPECT_EQ(chosen.Sizes, (std::vector<std::size_t>{1, 256, 7}));
  EXPECT_EQ(chosen.Listing, "listing");
  const harness::FuzzCase cut = harness::DecodeFuzzInput("\x05\x01"sv);
  EXPECT_EQ(cut.Sizes, (std::vector<std::size_t>{2}));
  EXPECT_EQ(cut.Listing, "");
  EXPECT_TRUE(harness::DecodeFuzzInput(""sv).Sizes.empty());
}

// Lines and records of every length around one and two 256-byte blocks, each line end
// at every offset there, so that a CR LF is split between two reads and a record fills
// its buffer exactly, by one byte more and by one byte less.
TEST(ConversionReplay, BlockBoundariesAgreeWithModel) {
  const std::string date = "  Mon Dec 21 09:12:40 2026";
  for (const char* const end : {"\n", "\r\n", "\r", "\n\r"}) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      for (std::size_t length = 200; length < 530; ++length) {
        std::string input(offset, 'p');
        input += end;
        input += "\\\\srv\\data";
        input += end;
        input.append("  ").append(length, 'n').append(" A 12").append(date).append(end);
        input.append("  ").append(length % 40, 'm').append(" D 0").append(date).append(end);
        input.append(length, 'x');
        EXPECT_EQ(harness::Difference(input), "")
            << "line end " << testing::PrintToString(end) << ", offset " << offset << ", length " << length;
      }
    }
  }
}

// Every short string over the bytes that mean something to the conversion, in front of
// and behind an entry line's worth of filler: the line classes, their prefixes and the
// line ends, on every short combination.
TEST(ConversionReplay, ShortCombinationsAgreeWithModel) {
  const std::string alphabet = "\\ .D7\r\nx";
  const std::string filler(27, 'f');
  std::vector<std::string> level = {""};
  for (int length = 0; length <= 5; ++length) {
    std::vector<std::string> next;
    for (const std::string& piece : level) {
      std::string input = piece;
      input.append(filler).append(piece);
      ASSERT_EQ(harness::Difference(input), "");
      for (const char c : alphabet) {
        next.push_back(piece + c);
      }
    }
    level = std::move(next);
  }
}

}  // namespace
}  // namespace unclist
