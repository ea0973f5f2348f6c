// The inventory fuzzer's check in every CTest run: each seed and each input the fuzzer
// has found, on the writers as the program builds them.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "inventory_harness.h"

namespace unclist::harness {
namespace {

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> files;
  if (DIR* listing = ::opendir(directory.c_str())) {
    // cppcheck-suppress readdirCalled ; one thread reads the directory
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != ".gitkeep") {
        std::string path = directory;
        path.append("/").append(name);
        files.push_back(std::move(path));
      }
    }
    ::closedir(listing);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bytes(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

TEST(InventoryReplay, EverySeedAndFindingKeepsTheWritersPromises) {
  const std::vector<std::string> seeds = FilesIn(UNCLIST_INVENTORY_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const std::string& directory :
       {std::string(UNCLIST_INVENTORY_CORPUS), std::string(UNCLIST_INVENTORY_REGRESSIONS)}) {
    for (const std::string& path : FilesIn(directory)) {
      EXPECT_EQ(InventoryFaults(Bytes(path)), "") << path;
    }
  }
}

}  // namespace
}  // namespace unclist::harness
