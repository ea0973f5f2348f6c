// The bytes with a meaning to the filter, named once.
#pragma once

namespace unclist {

inline constexpr char LineFeed = '\n';
inline constexpr char CarriageReturn = '\r';

}  // namespace unclist
