// The space tree: one share's directories and files held in memory, in listing order, and
// written as an ncdu JSON export (format 1.2: [1, 2, {metadata}, [root, ...]]), which
// `ncdu -f` browses and gdu reads.
//
// A node is a fixed record of 48 bytes in blocks that never move, and its name lies in
// blocks of bytes of 1 MiB (a name longer than 4 KiB in a block of its own, so that a
// block is never left with more than 4 KiB unused), so that an entry costs its name and
// about 50 bytes (at most 200 with a long name) and nothing is copied as the tree grows. Directories are also
// found by (parent, name) in an open hash table, so that a header "\A\B" finds the directory that the entry
// line "B" in "\A" made; a directory a header names before any entry did is made on the way.
//
// The export names the root by the share root; a file has "asize" and "dsize", both the
// listed size (the apparent size: a listing gives no size on disk), and "mtime" when the
// listed time is from 1970 on; a directory the client could not list has
// "read_error":true. Names are written as their bytes, with '"', '\', the bytes below
// 0x20 and DEL escaped (ncdu refuses a control byte or DEL in a string; bytes from 0x80 on
// are written as they are, UTF-8 or not: ncdu reads and writes a name's bytes).
//
// ncdu refuses an export with an item of no name or of a name longer than NcduLongestName
// bytes, and stops reading it there: such a name is never added (ExportNameFault says
// which names, for the caller's message), so that every export the tree writes is one
// that ncdu reads whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "command/output_buffer.h"

namespace unclist {

inline constexpr std::uint32_t NoNode = 0xFFFFFFFFU;

// The longest name that ncdu (1.18) reads in an export, in bytes once unescaped: a longer
// string ends its import ("Too large string value").
inline constexpr std::size_t NcduLongestName = 32766;

enum class NameFault { None, Empty, TooLong };

// Why name cannot be an item of an export, or None.
NameFault ExportNameFault(std::string_view name) noexcept;

// The fault of the first part of a directory header text ("\A\B") that cannot be a
// directory of an export (an empty part: "\A\\B", "\A\"), or None.
NameFault ExportDirectoryFault(std::string_view directory) noexcept;

struct SpaceNode {
  std::uint64_t Size = 0;       // a file's listed size in bytes
  std::int64_t Mtime = -1;      // UNIX seconds, -1 when none is written
  std::uint32_t NameBlock = 0;  // the name is NameBlocks[NameBlock][NameStart, + NameLength)
  std::uint32_t NameStart = 0;
  std::uint32_t NameLength = 0;
  std::uint32_t FirstChild = NoNode;  // a directory's children in listing order
  std::uint32_t LastChild = NoNode;
  std::uint32_t NextSibling = NoNode;
  std::uint32_t Parent = NoNode;  // NoNode for the root
  bool IsDirectory = false;
  bool ReadError = false;
};

struct SpaceTree {
  static constexpr std::size_t NameBlockSize = 1 << 20;
  static constexpr std::size_t LongName = 4096;
  // The names, one after the other; a block holds at most NameBlockSize bytes of names of
  // up to LongName bytes, or one longer name alone. Blocks never grow past the capacity
  // they were made with.
  std::vector<std::string> NameBlocks;
  std::uint32_t OpenBlock = NoNode;        // the block the next name of up to LongName bytes goes in
  std::deque<SpaceNode> Nodes;             // Nodes[0] is the root, once StartSpaceTree ran
  std::vector<std::uint32_t> Directories;  // open hash table of directory nodes, NoNode when free
  std::size_t DirectoryCount = 0;
};

// Starts the tree of the share root.
void StartSpaceTree(SpaceTree& tree, std::string_view shareRoot);

// The directory node that the directory header text names ("" for the root, "\A\B" for
// B in A), made with any directory above it that is not there yet; NoNode when the tree
// cannot grow or a part has a NameFault. The text is read below the directory node from,
// the root unless said.
std::uint32_t DirectoryNode(SpaceTree& tree, std::string_view directory, std::uint32_t from = 0);

// Adds a file or a directory under parent. A directory of a name already there is that
// one (a directory listed twice is one directory). false when the tree cannot grow (more
// than 2^32 - 2 nodes) or the name has a NameFault.
bool AddSpaceEntry(SpaceTree& tree, std::uint32_t parent, std::string_view name, bool isDirectory,
                   std::uint64_t size, std::int64_t mtime);

// Writes the export; timestamp is the metadata's "timestamp".
void WriteNcduExport(const SpaceTree& tree, OutputBuffer& output, std::int64_t timestamp);

}  // namespace unclist
