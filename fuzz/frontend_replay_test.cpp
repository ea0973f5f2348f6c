// The front end's fuzz check outside libFuzzer, in every test run: its seed corpus, every
// input its fuzzer ever found, and the client outputs of the tests' fixtures, with and
// without a root, in chunks of several fixed patterns.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "frontend_harness.h"

namespace unclist {
namespace {

std::string FileBytes(const std::filesystem::path& path) {
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::ifstream file(path, std::ios::binary);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(file.good() || bytes.empty()) << path;
  return bytes;
}

// Every regular file in the directory whose name ends in suffix, dot files (such as
// .gitkeep) excepted; none when there is no such directory.
std::vector<std::filesystem::path> InputsIn(const std::filesystem::path& directory,
                                            std::string_view suffix = {}) {
  std::vector<std::filesystem::path> inputs;
  if (!std::filesystem::is_directory(directory)) {
    return inputs;
  }
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && !name.starts_with(".") && name.ends_with(suffix)) {
      inputs.push_back(entry.path());
    }
  }
  return inputs;
}

void ExpectPromisesHeldBy(const std::filesystem::path& path) {
  const std::string bytes = FileBytes(path);
  EXPECT_EQ(harness::FrontendDifference(harness::DecodeFrontendInput(bytes)), "") << path;
}

TEST(FrontendReplay, SeedCorpusHoldsThePromises) {
  const auto inputs = InputsIn(UNCLIST_FRONTEND_CORPUS);
  ASSERT_FALSE(inputs.empty());
  for (const auto& path : inputs) {
    ExpectPromisesHeldBy(path);
  }
}

TEST(FrontendReplay, FoundInputsHoldThePromises) {
  for (const auto& path : InputsIn(UNCLIST_FRONTEND_REGRESSIONS)) {
    ExpectPromisesHeldBy(path);
  }
}

// The captures and the outputs made from them, each with the root given and without, in
// chunks of one byte, of two, and of a few mixed sizes that split every CR LF somewhere.
TEST(FrontendReplay, FixtureOutputsHoldThePromises) {
  const std::filesystem::path fixtures = UNCLIST_FIXTURES;
  std::vector<std::filesystem::path> outputs = InputsIn(fixtures, ".client");
  for (const auto& path : InputsIn(fixtures / "outputs", ".client")) {
    outputs.push_back(path);
  }
  ASSERT_FALSE(outputs.empty());
  const std::vector<std::vector<std::size_t>> patterns = {{1}, {2}, {7, 1, 255}, {4096}};
  for (const auto& path : outputs) {
    const std::string output = FileBytes(path);
    for (const std::string_view root : {std::string_view(), std::string_view("\\\\fs01\\projects")}) {
      for (const auto& sizes : patterns) {
        const harness::FrontendCase input{root, sizes, output};
        EXPECT_EQ(harness::FrontendDifference(input), "")
            << path << " with root '" << root << "' in chunks of " << testing::PrintToString(sizes);
      }
    }
  }
}

}  // namespace
}  // namespace unclist
