// Runs the front end (the line splitter, the client line classifier and the listing check)
// in this process over an input held in memory, and holds what it gives against what its
// headers promise.
//
// The input goes through StartClean, CleanBytes and FinishClean twice, whole and in chunks
// of chosen sizes, and once more line by line through CheckLine, split by a splitter of
// the harness's own (NUL bytes out, then LF, CR LF or a lone CR). The three must agree on
// every kept line, every count, how the listing ended and every message; each kept line
// and each line's outcome must be what the classifier and the check say they are; and the
// header rules are held against a model of them that keeps the headers themselves. The
// messages are caught in a memory file put in standard error's place for the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace unclist::harness {

// One input of the front end's fuzzer: the first byte's low five bits give how many
// chunk sizes follow (0: one byte at a time), bit 5 that the share root is given, bit 6
// that it is given in capitals (the header rules ignore the case of its letters); each
// following byte b stands for a chunk of b + 1 bytes, and the rest is the client's output.
struct FrontendCase {
  std::string_view Root;  // empty: none given
  std::vector<std::size_t> Sizes;
  std::string_view Output;
};

FrontendCase DecodeFrontendInput(std::string_view data);

// Empty when every promise held; otherwise what did not, with the line it concerns.
std::string FrontendDifference(const FrontendCase& input);

}  // namespace unclist::harness
