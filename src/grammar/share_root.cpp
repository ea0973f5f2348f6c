#include "grammar/share_root.h"

#include <cstddef>

#include "runtime/bytes.h"

namespace unclist {
namespace {

constexpr std::string_view RootLead = "\\\\";

// Whether name may be a server's or a share's: not empty, no backslash, CR or LF.
bool IsRootName(std::string_view name) noexcept {
  return !name.empty() && name.find_first_of("\\\r\n") == std::string_view::npos;
}

char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ParseShareRoot(std::string_view text, ShareRoot& root) noexcept {
  if (!text.starts_with(RootLead)) {
    return false;
  }
  const std::string_view names = text.substr(RootLead.size());
  const std::size_t serverEnd = names.find(Backslash);
  if (serverEnd == std::string_view::npos) {
    return false;
  }
  const std::string_view server = names.substr(0, serverEnd);
  const std::string_view afterServer = names.substr(serverEnd + 1);
  const std::size_t shareEnd = afterServer.find(Backslash);
  const std::string_view share = afterServer.substr(0, shareEnd);
  if (!IsRootName(server) || !IsRootName(share)) {
    return false;
  }
  root.Server = server;
  root.Share = share;
  root.Rest = shareEnd == std::string_view::npos ? std::string_view() : afterServer.substr(shareEnd);
  return true;
}

bool SameShareRoot(std::string_view one, std::string_view other) noexcept {
  if (one.size() != other.size()) {
    return false;
  }
  for (std::size_t at = 0; at < one.size(); ++at) {
    if (AsciiLower(one[at]) != AsciiLower(other[at])) {
      return false;
    }
  }
  return true;
}

}  // namespace unclist
