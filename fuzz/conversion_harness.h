// Runs the program's own conversion, in this process, over an input held in memory, read
// in reads of chosen sizes.
//
// The records go to a memory file. The input comes from a memory file when the reads are
// whatever a regular file gives (each as much as the reader asks for), or, for chosen
// sizes, through a sequenced-packet socket that holds one message per read: read(2) on
// such a socket returns exactly one message, so every read delivers the size chosen for
// it and short reads happen where they were asked for. Neither descriptor can fail, so the
// conversion never meets a stream failure (which would end the process) and always
// returns.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace unclist::harness {

// The sizes of the reads that deliver an input, used in turn and then again from the
// first; each is 1 to the reader's block size (a larger message would be cut). Empty: the
// input is a regular file.
using ReadSizes = std::span<const std::size_t>;

// What the conversion writes for input, read in reads of the given sizes.
std::string ConvertedRecords(std::string_view input, ReadSizes sizes = {});

// Empty when the conversion and the model agree on input; otherwise a description of
// the first difference, with both outputs shown byte by byte.
std::string Difference(std::string_view input, ReadSizes sizes = {});

// One input of the fuzzer: the first byte's low five bits give how many read sizes
// follow (0: a regular file), each following byte b stands for reads of b + 1 bytes, and
// the rest is the listing.
struct FuzzCase {
  std::vector<std::size_t> Sizes;
  std::string_view Listing;
};

FuzzCase DecodeFuzzInput(std::string_view data);

}  // namespace unclist::harness
