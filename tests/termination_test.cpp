/*
 * Checks the crash-path helpers that turn numbers and addresses into text in caller-supplied
 * buffers and that follow saved frame links up a stack. The formatting tests compare exact
 * characters, using explicit lengths instead of a terminator. The walking tests build a fake stack
 * in an array of words, linking frames by index first and then walking from a chosen one towards
 * the entry point's frame, so no real call stack is involved.
 */
#include "runtime/termination.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace unclist {
namespace {

TEST(FormatDecimal, DigitsWithoutPadding) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {6, "6"}, {10, "10"}, {101, "101"}, {65535, "65535"}, {UINT64_MAX, "18446744073709551615"}};
  for (const auto& [value, text] : cases) {
    char digits[DecimalDigitsMax];
    const char* const start = FormatDecimal(value, digits);
    // The text ends at the end of the buffer and begins at the returned pointer, so 101 occupies
    // the last three characters and whatever precedes it is unspecified.
    EXPECT_EQ(std::string(start, static_cast<const char*>(digits + DecimalDigitsMax)), text);
  }
}

TEST(FormatTraceLine, EightUpperCaseDigitsOfTheLow32Bits) {
  // Each result is twelve characters: two spaces, 0x and eight digits. Higher bits are dropped, so
  // 0x7FFD12345678ABCD prints as 5678ABCD.
  const std::pair<std::uintptr_t, const char*> cases[] = {{0, "  0x00000000"},
                                                          {0x401389, "  0x00401389"},
                                                          {0xABCDEF, "  0x00ABCDEF"},
                                                          {0xFFFFFFFF, "  0xFFFFFFFF"},
                                                          {0x7FFD12345678ABCDU, "  0x5678ABCD"}};
  for (const auto& [address, text] : cases) {
    char line[TraceLineLength];
    FormatTraceLine(address, line);
    EXPECT_EQ(std::string(line, TraceLineLength), text);
  }
}

// A stack made of words: frames are pairs (caller's frame, return address) placed at
// chosen word indices, with the entry point's frame at Outermost.
struct SyntheticStack {
  static constexpr std::size_t Words = 1024;
  // Leaves 24 words above the outermost frame, so tests can place frames or links beyond it and
  // stay inside the array.
  static constexpr std::size_t Outermost = 1000;
  alignas(16) std::uintptr_t Word[Words] = {};

  const std::uintptr_t* At(std::size_t index) const { return &Word[index]; }
  void Frame(std::size_t index, std::uintptr_t caller, std::uintptr_t returnAddress) {
    Word[index] = caller;
    Word[index + 1] = returnAddress;
  }
  // The link is an absolute address into this object, so a copied stack would still point into the
  // original.
  void Link(std::size_t index, std::size_t callerIndex, std::uintptr_t returnAddress) {
    Frame(index, reinterpret_cast<std::uintptr_t>(At(callerIndex)), returnAddress);
  }
  std::vector<std::uintptr_t> Walk(std::size_t first, std::size_t maxFrames = TraceFrames) const {
    std::vector<std::uintptr_t> addresses(maxFrames);
    // The buffer starts at the full bound because the walk writes into it directly, then shrinks
    // to the count returned.
    addresses.resize(WalkFrames(At(first), At(Outermost), addresses.data(), maxFrames));
    return addresses;
  }
};

TEST(WalkFrames, FollowsTheChainOutToTheEntryPointsFrameWithoutReadingIt) {
  SyntheticStack stack;
  stack.Link(10, 20, 0x1010);
  stack.Link(20, 40, 0x2020);
  stack.Link(40, SyntheticStack::Outermost, 0x4040);
  // A marker: if the walk read the outermost frame, 0x9999 would appear as a fourth address.
  stack.Link(SyntheticStack::Outermost, 1010, 0x9999);
  EXPECT_EQ(stack.Walk(10), (std::vector<std::uintptr_t>{0x1010, 0x2020, 0x4040}));
}

TEST(WalkFrames, StopsWhereTheChainBreaks) {
  struct Case {
    const char* Label;
    std::uintptr_t Caller;  // the second frame's link to its caller
  };
  SyntheticStack probe;
  const auto address = [&](std::size_t index) { return reinterpret_cast<std::uintptr_t>(probe.At(index)); };
  const Case cases[] = {
      {"Null", 0},
      {"Corrupted", 0xDEADBEEFDEADBEEFU},
      {"BelowTheCurrentFrame", address(10)},
      {"ItselfALoop", address(20)},
      {"Misaligned", address(30) + 1},
      {"PastTheEntryPointsFrame", address(SyntheticStack::Outermost + 2)},
      {"LastWordBelowTheEntryPointsFrame", address(SyntheticStack::Outermost - 1)},
  };
  for (const Case& c : cases) {
    SyntheticStack stack;
    stack.Link(10, 20, 0x1010);
    stack.Frame(20, c.Caller, 0x2020);
    // The walk must not reach this frame in any case.
    stack.Link(30, SyntheticStack::Outermost, 0x3030);
    // The second frame's return address is expected even though its link is bad, since a broken
    // link only prevents going further.
    EXPECT_EQ(stack.Walk(10), (std::vector<std::uintptr_t>{0x1010, 0x2020})) << c.Label;
  }
}

TEST(WalkFrames, FrameThatCannotBeReadEndsTheWalkAtOnce) {
  SyntheticStack stack;
  // The output pointer can be null here because a count of zero means nothing is stored.
  EXPECT_EQ(WalkFrames(nullptr, stack.At(SyntheticStack::Outermost), nullptr, TraceFrames), 0U);
  EXPECT_TRUE(stack.Walk(SyntheticStack::Outermost).empty());
  const auto* misaligned =
      reinterpret_cast<const std::uintptr_t*>(reinterpret_cast<std::uintptr_t>(stack.At(10)) + 4);
  EXPECT_EQ(WalkFrames(misaligned, stack.At(SyntheticStack::Outermost), nullptr, TraceFrames), 0U);
}

TEST(WalkFrames, ZeroReturnAddressIsCountedAndTheWalkGoesOn) {
  SyntheticStack stack;
  stack.Link(10, 20, 0);
  stack.Link(20, SyntheticStack::Outermost, 0x2020);
  EXPECT_EQ(stack.Walk(10), (std::vector<std::uintptr_t>{0, 0x2020}));
}

TEST(WalkFrames, VisitsAtMostTheBound) {
  SyntheticStack stack;
  for (std::size_t frame = 0; frame < 300; ++frame) {
    // Frames are two words each, so frame 299 sits at index 598 and links to 600, giving a chain
    // of 301 frames. Frame n returns to 0x1000 + n, which makes the last address under a bound of
    // b equal 0x1000 + b - 1.
    stack.Link(2 * frame, 2 * frame + 2, 0x1000 + frame);
  }
  stack.Link(600, SyntheticStack::Outermost, 0x1);
  for (const std::size_t bound : {TerminalTraceFrames, TraceFrames}) {
    const std::vector<std::uintptr_t> addresses = stack.Walk(0, bound);
    ASSERT_EQ(addresses.size(), bound);
    EXPECT_EQ(addresses.back(), 0x1000 + bound - 1);
  }
}

TEST(FrameHoldingSite, IsTheCallerOfTheFrameReturningToTheSite) {
  SyntheticStack stack;
  stack.Link(10, 20, 0x1010);
  stack.Link(20, 30, 0x2020);
  stack.Link(30, SyntheticStack::Outermost, 0x3030);
  // The frame at 20 returns to 0x2020, so the answer is its caller at 30, not 20 itself. An
  // address that no frame returns to gives null.
  EXPECT_EQ(FrameHoldingSite(stack.At(10), stack.At(SyntheticStack::Outermost), 0x2020), stack.At(30));
  EXPECT_EQ(FrameHoldingSite(stack.At(10), stack.At(SyntheticStack::Outermost), 0x5555), nullptr);
}

}  // namespace
}  // namespace unclist
