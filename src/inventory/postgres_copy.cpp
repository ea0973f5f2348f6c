#include "inventory/postgres_copy.h"

#include <array>
#include <functional>

namespace unclist {
namespace {

constexpr std::string_view Signature{"PGCOPY\n\377\r\n\0", 11};
constexpr std::size_t FilterWords = std::size_t{1} << 21;  // of 64 bits: 2^27 bits
constexpr std::uint64_t FilterMask = (std::uint64_t{1} << 27) - 1;
constexpr int FilterProbes = 5;
constexpr std::uint64_t GoldenRatio = 0x9E3779B97F4A7C15ULL;
constexpr unsigned ByteBits = 8;
constexpr unsigned ByteMask = 0xFF;

void AppendBigEndian(std::string& bytes, std::uint64_t value, unsigned width) {
  std::array<char, sizeof value> digits{};
  for (unsigned index = 0; index < width; ++index) {
    const unsigned shift = (width - 1 - index) * ByteBits;
    digits[index] = static_cast<char>((value >> shift) & ByteMask);
  }
  bytes.append(digits.data(), width);
}

void AppendWord(std::string& bytes, std::uint32_t value) { AppendBigEndian(bytes, value, 4); }

}  // namespace

void AppendCopyHeader(std::string& bytes) {
  bytes.append(Signature);
  AppendWord(bytes, 0);  // flags: no OIDs
  AppendWord(bytes, 0);  // no header extension
}

void AppendCopyTrailer(std::string& bytes) { AppendBigEndian(bytes, 0xFFFF, 2); }

void AppendCopyFieldCount(std::string& bytes, std::uint16_t fields) { AppendBigEndian(bytes, fields, 2); }

void AppendCopyText(std::string& bytes, std::string_view text) {
  AppendWord(bytes, static_cast<std::uint32_t>(text.size()));
  bytes.append(text);
}

void AppendCopyNull(std::string& bytes) { AppendWord(bytes, 0xFFFFFFFFU); }

void AppendCopyBigint(std::string& bytes, std::int64_t value) {
  AppendWord(bytes, sizeof value);
  AppendBigEndian(bytes, static_cast<std::uint64_t>(value), sizeof value);
}

void AppendCopyInteger(std::string& bytes, std::int32_t value) {
  AppendWord(bytes, sizeof value);
  AppendWord(bytes, static_cast<std::uint32_t>(value));
}

bool MarkPathSeen(PathFilter& filter, std::string_view path) {
  if (filter.Bits.empty()) {
    filter.Bits.assign(FilterWords, 0);
  }
  const std::uint64_t first = std::hash<std::string_view>{}(path);
  // The second hash of the double hashing: the first's bits mixed, and odd, so that the
  // probes differ.
  const std::uint64_t second = ((first * GoldenRatio) >> 29U) | 1U;
  bool seen = true;
  for (int probe = 0; probe < FilterProbes; ++probe) {
    const std::uint64_t bit = (first + static_cast<std::uint64_t>(probe) * second) & FilterMask;
    std::uint64_t& word = filter.Bits[bit >> 6U];
    const std::uint64_t mask = std::uint64_t{1} << (bit & 63U);
    seen = seen && (word & mask) != 0;
    word |= mask;
  }
  return seen;
}

}  // namespace unclist
