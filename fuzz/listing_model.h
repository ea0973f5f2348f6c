// A deliberately simple model of the whole conversion, written apart from the program so
// that the fuzzer and the replay test can hold the two against each other.
//
// It takes the whole input at once and does everything the obvious way: split at the line
// ends, classify by plain byte comparisons, cut 2 bytes off the front and 26 off the back
// of an entry line, and scan what is left from the right. It shares no code with src/.
#pragma once

#include <string>
#include <string_view>

namespace unclist::model {

// The records, each ended by LF, that the program must write for this input.
std::string ExpectedRecords(std::string_view input);

}  // namespace unclist::model
