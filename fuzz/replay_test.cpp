// The fuzzer's check outside libFuzzer, in every test run: the seed corpus, every input
// the fuzzer ever found, and inputs built around the places where the streams change
// blocks, converted by the program and held against the model.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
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

TEST(ConversionReplay, SeedCorpusAgreesWithModel) {
  const auto inputs = InputsIn(UNCLIST_FUZZ_CORPUS);
  ASSERT_FALSE(inputs.empty());
  for (const auto& path : inputs) {
    EXPECT_EQ(harness::Difference(FileBytes(path)), "") << path;
  }
}

TEST(ConversionReplay, FoundInputsAgreeWithModel) {
  for (const auto& path : InputsIn(UNCLIST_FUZZ_REGRESSIONS)) {
    EXPECT_EQ(harness::Difference(FileBytes(path)), "") << path;
  }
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
