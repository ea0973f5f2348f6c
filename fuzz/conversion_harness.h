// Runs the program's own conversion, in this process, over an input held in memory.
//
// The standard streams are pointed at two memory files: one holding the input, one
// receiving the records. Neither can fail to read or write, so the conversion never
// meets a stream failure (which would end the process) and always returns.
#pragma once

#include <string>
#include <string_view>

namespace unclist::harness {

// What the conversion writes for input.
std::string ConvertedRecords(std::string_view input);

// Empty when the conversion and the model agree on input; otherwise a description of
// the first difference, with both outputs shown byte by byte.
std::string Difference(std::string_view input);

}  // namespace unclist::harness
