// The bytes of PostgreSQL's binary COPY form, which the inventory's rows go to the server
// in, and the filter that tells a path not yet sent from one that may have been.
//
// The binary form is a signature and two zero words, then one tuple a row (a 16-bit count
// of fields, each field a 32-bit length and its bytes, -1 for NULL), then a 16-bit -1. All
// numbers are big-endian; a bigint is its 8 bytes. Text goes as its bytes, unquoted and
// unescaped, so that a name's quotes, backslashes and control bytes need no rule of their
// own. No libpq here: the bytes are built in a string that the database's unit sends.
//
// The path filter is a Bloom filter of a fixed size: a path it has never seen is told so,
// always; one it has seen, or a few that it has not, are "maybe seen". Its memory is the
// same whatever the share's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace unclist {

// The signature and the header's two words.
void AppendCopyHeader(std::string& bytes);
// The trailer: a tuple of -1 fields.
void AppendCopyTrailer(std::string& bytes);
void AppendCopyFieldCount(std::string& bytes, std::uint16_t fields);
void AppendCopyText(std::string& bytes, std::string_view text);
void AppendCopyNull(std::string& bytes);
void AppendCopyBigint(std::string& bytes, std::int64_t value);
// An integer column's 4 bytes.
void AppendCopyInteger(std::string& bytes, std::int32_t value);

struct PathFilter {
  std::vector<std::uint64_t> Bits;  // 2^27 bits: 16 MiB
};

// Marks path seen; true when it may have been seen before (a repeat, or a collision of
// the filter), false when it never was.
bool MarkPathSeen(PathFilter& filter, std::string_view path);

}  // namespace unclist
