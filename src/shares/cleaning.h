// One share's cleaning inside unclist-shares: the client's raw output pushed in as it
// comes, the listing for unclist out, and what was counted and found on the way.
//
// A thin layer over the front end (frontend/), which owns the line split, the line
// classes, the checks and the bounded messages, so that unclist-shares checks exactly as
// unclist-clean does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace unclist {

// Whether text is a share root, \\SERVER\SHARE.
bool IsShareRoot(std::string_view text) noexcept;

struct ShareCounts {
  std::uint64_t Lines = 0;
  std::uint64_t Entries = 0;
  std::uint64_t Files = 0;
  std::uint64_t Directories = 0;
  std::uint64_t FileBytes = 0;  // the sizes of the files, added up
  std::uint64_t Flagged = 0;
  std::uint64_t ClientErrors = 0;
  std::uint64_t NulBytes = 0;
};

struct ShareCleaning {
  std::string Root;
  std::string Held;
  bool AfterCr = false;
  ShareCounts Counts;
};

// Begins with the share root line in out.
void StartCleaning(ShareCleaning& cleaning, const std::string& root, std::string& out);
// Appends to out the listing for what bytes end.
void CleanBytes(ShareCleaning& cleaning, std::string_view bytes, std::string& out);
// The end of the client's output: the last line, and the messages of what was found.
void FinishCleaning(ShareCleaning& cleaning, std::string& out);

}  // namespace unclist
