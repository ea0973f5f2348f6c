// Share root: \\SERVER\SHARE, the head of every share header and of every record's path,
// split once into its server, its share and what follows.
//
// Neither name is empty or holds a backslash, CR or LF; what follows the share's name is
// nothing or a backslash and a path, taken as it is. Two roots name the same share when
// they are equal but for the case of ASCII letters.
#pragma once

#include <string_view>

namespace unclist {

struct ShareRoot {
  std::string_view Server;  // between the two backslashes that begin the text and the next
  std::string_view Share;   // after that backslash, up to the next one or the end
  std::string_view Rest;    // "" or from the backslash after the share's name to the end
};

// Splits text, a share root alone or followed by a backslash and a path, into root; false,
// root untouched, when text does not begin with a share root.
bool ParseShareRoot(std::string_view text, ShareRoot& root) noexcept;

// The root itself, \\SERVER\SHARE, of the text root was parsed from.
inline std::string_view RootText(const ShareRoot& root) noexcept {
  return {root.Server.data() - 2, root.Server.size() + 1 + root.Share.size() + 2};
}

// Whether text is a share root and nothing more.
inline bool IsShareRoot(std::string_view text) noexcept {
  ShareRoot root;
  return ParseShareRoot(text, root) && root.Rest.empty();
}

// Whether two share roots name the same share: equal but for the case of ASCII letters.
bool SameShareRoot(std::string_view one, std::string_view other) noexcept;

}  // namespace unclist
