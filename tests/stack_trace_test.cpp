// The frame walk on synthetic chains of frames, broken in every way the walk must survive,
// and the reading of the code image from synthetic ELF headers.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/report_format.h"
#include "runtime/stack_trace_steps.h"

namespace unclist {
namespace {

// A stack made of words: frames are pairs (caller's frame, return address) placed at
// chosen word indices, with the entry point's frame at Outermost.
struct SyntheticStack {
  static constexpr std::size_t Words = 1024;
  static constexpr std::size_t Outermost = 1000;
  alignas(16) std::uintptr_t Word[Words] = {};

  const std::uintptr_t* At(std::size_t index) const { return &Word[index]; }
  void Frame(std::size_t index, std::uintptr_t caller, std::uintptr_t returnAddress) {
    Word[index] = caller;
    Word[index + 1] = returnAddress;
  }
  void Link(std::size_t index, std::size_t callerIndex, std::uintptr_t returnAddress) {
    Frame(index, reinterpret_cast<std::uintptr_t>(At(callerIndex)), returnAddress);
  }
  std::vector<std::uintptr_t> Walk(std::size_t first, std::size_t maxFrames = TraceFrames) const {
    std::vector<std::uintptr_t> addresses(maxFrames);
    addresses.resize(WalkFrames(At(first), At(Outermost), addresses.data(), maxFrames));
    return addresses;
  }
};

TEST(WalkFrames, FollowsTheChainOutToTheEntryPointsFrameWithoutReadingIt) {
  SyntheticStack stack;
  stack.Link(10, 20, 0x1010);
  stack.Link(20, 40, 0x2020);
  stack.Link(40, SyntheticStack::Outermost, 0x4040);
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
    EXPECT_EQ(stack.Walk(10), (std::vector<std::uintptr_t>{0x1010, 0x2020})) << c.Label;
  }
}

TEST(WalkFrames, FrameThatCannotBeReadEndsTheWalkAtOnce) {
  SyntheticStack stack;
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
  EXPECT_EQ(FrameHoldingSite(stack.At(10), stack.At(SyntheticStack::Outermost), 0x2020, TraceFrames),
            stack.At(30));
  EXPECT_EQ(FrameHoldingSite(stack.At(10), stack.At(SyntheticStack::Outermost), 0x5555, TraceFrames),
            nullptr);
}

// The first page of an image: an ELF header and its program headers, as the loader maps
// them at the start of the header's segment.
struct SyntheticImage {
  alignas(4096) unsigned char Page[4096] = {};

  ElfW(Ehdr) & Header() { return *reinterpret_cast<ElfW(Ehdr)*>(Page); }
  std::uintptr_t Base() const { return reinterpret_cast<std::uintptr_t>(Page); }
  // Program headers at offset from the header.
  void Segments(std::size_t offset, const std::vector<ElfW(Phdr)>& segments) {
    Header().e_phoff = offset;
    Header().e_phentsize = sizeof(ElfW(Phdr));
    Header().e_phnum = static_cast<ElfW(Half)>(segments.size());
    std::memcpy(Page + offset, segments.data(), segments.size() * sizeof(ElfW(Phdr)));
  }
};

ElfW(Phdr) Load(std::uintptr_t offset, std::uintptr_t address, std::uintptr_t size) {
  ElfW(Phdr) segment{};
  segment.p_type = PT_LOAD;
  segment.p_offset = offset;
  segment.p_vaddr = address;
  segment.p_memsz = size;
  return segment;
}

ElfW(Phdr) Other(std::uint32_t type) {
  ElfW(Phdr) segment{};
  segment.p_type = type;
  return segment;
}

TEST(ReadCodeImage, BiasIsHowFarTheHeadersSegmentMovedAndTheImageSpansEveryLoadSegment) {
  struct Case {
    const char* Name;
    std::uintptr_t HeaderAddress;  // the header's address in the file
  };
  for (const Case& example : {Case{"position-independent", 0}, Case{"fixed address", 0x400000}}) {
    SCOPED_TRACE(example.Name);
    SyntheticImage image;
    const std::uintptr_t at = example.HeaderAddress;
    image.Segments(sizeof(ElfW(Ehdr)), {Other(PT_PHDR), Load(0, at, 0x1000), Other(PT_DYNAMIC),
                                        Load(0x1000, at + 0x1000, 0x3000), Load(0x4000, at + 0x5000, 0x800)});
    const CodeImage read = ReadCodeImage(image.Page);
    EXPECT_EQ(read.Bias, image.Base() - at);
    EXPECT_EQ(read.Start, image.Base());
    EXPECT_EQ(read.End, image.Base() + 0x5800);
    EXPECT_EQ(ReportedAddress(image.Base() + 0x1389, read), at + 0x1389);
    EXPECT_EQ(ReportedAddress(read.End - 1, read), at + 0x57FF);
    EXPECT_EQ(ReportedAddress(read.End, read), read.End);
    EXPECT_EQ(ReportedAddress(read.Start - 1, read), read.Start - 1);
  }
}

TEST(ReadCodeImage, HeadersItCannotUseGiveAnImageThatTranslatesNothing) {
  struct Case {
    const char* Name;
    std::vector<ElfW(Phdr)> Segments;
    ElfW(Half) EntrySize = sizeof(ElfW(Phdr));
    ElfW(Half) Count = 0;  // e_phnum when it is not the number of segments
    std::size_t Offset = sizeof(ElfW(Ehdr));
  };
  const std::vector<Case> cases = {
      {"no load segment holds the header", {Load(0x1000, 0x1000, 0x1000)}},
      {"no load segment at all", {Other(PT_PHDR), Other(PT_NOTE)}},
      {"program headers of another size", {Load(0, 0, 0x1000)}, sizeof(ElfW(Phdr)) - 8},
      {"program headers running past the first page",
       {Load(0, 0, 0x1000)},
       sizeof(ElfW(Phdr)),
       4096 / sizeof(ElfW(Phdr))},
  };
  for (const Case& example : cases) {
    SCOPED_TRACE(example.Name);
    SyntheticImage image;
    image.Segments(example.Offset, example.Segments);
    image.Header().e_phentsize = example.EntrySize;
    if (example.Count != 0) {
      image.Header().e_phnum = example.Count;
    }
    const CodeImage read = ReadCodeImage(image.Page);
    EXPECT_EQ(read.Start, read.End);
    EXPECT_EQ(ReportedAddress(image.Base() + 0x10, read), image.Base() + 0x10);
  }
}

// The running test program's own image holds its code, and the addresses it reports for
// that code are those of the file: below the image's size when it is position-independent.
TEST(ExecutableImage, HoldsThisProgramsCode) {
  const CodeImage image = ExecutableImage();
  const auto code = reinterpret_cast<std::uintptr_t>(&ReportedAddress);
  ASSERT_LE(image.Start, code);
  ASSERT_LT(code, image.End);
  EXPECT_EQ(ReportedAddress(code, image), code - image.Bias);
  if (image.Bias != 0) {
    EXPECT_LT(ReportedAddress(code, image), image.End - image.Bias);
  }
}

}  // namespace
}  // namespace unclist
