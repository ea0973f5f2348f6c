#include "inventory/space_tree.h"

#include <array>

#include "command/decimal.h"

namespace unclist {
namespace {

std::string_view NameOf(const SpaceTree& tree, const SpaceNode& node) noexcept {
  return std::string_view(tree.NameBlocks[node.NameBlock]).substr(node.NameStart, node.NameLength);
}

std::uint64_t HashOf(std::uint32_t parent, std::string_view name) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ parent;  // FNV-1a over the name
  for (const char c : name) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  // A multiplication carries changes only upwards, and SlotOf keeps only the low bits, so the high
  // bits are folded down into them.
  return hash ^ (hash >> 29);
}

// The slot of directory (parent, name) in the table: the node's, or a free one.
std::size_t SlotOf(const SpaceTree& tree, std::uint32_t parent, std::string_view name) noexcept {
  // The size is a power of two (1024, then doubled), so the mask wraps the probe: with 1024 slots,
  // slot 1023 is followed by 0. GrowDirectories must have run before, as an empty table has no
  // slot to look at. Entries are never removed, so the first free slot proves the directory
  // absent, and the free half of the table ends the loop.
  const std::size_t mask = tree.Directories.size() - 1;
  for (std::size_t slot = HashOf(parent, name) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t node = tree.Directories[slot];
    if (node == NoNode || (tree.Nodes[node].Parent == parent && NameOf(tree, tree.Nodes[node]) == name)) {
      return slot;
    }
  }
}

// Keeps the table at most half full.
void GrowDirectories(SpaceTree& tree) {
  // Counts the directory about to be added: with 1024 slots the 512th still fits (512 * 2 = 1024),
  // the 513th doubles the table.
  if ((tree.DirectoryCount + 1) * 2 <= tree.Directories.size()) {
    return;
  }
  std::vector<std::uint32_t> old(tree.Directories.empty() ? 1024 : tree.Directories.size() * 2, NoNode);
  // After the swap the tree has the new, free table and old the former entries, which are placed
  // again because the wider mask changes their slots.
  old.swap(tree.Directories);
  for (const std::uint32_t node : old) {
    if (node != NoNode) {
      tree.Directories[SlotOf(tree, tree.Nodes[node].Parent, NameOf(tree, tree.Nodes[node]))] = node;
    }
  }
}

// The block a name goes in: a long name in one of its own, of its size; any other in the
// open block, or a new one when what is left of it is too short (which leaves at most
// LongName bytes of a block of NameBlockSize unused).
std::uint32_t NameBlockFor(SpaceTree& tree, std::size_t length) {
  if (length > SpaceTree::LongName) {
    tree.NameBlocks.emplace_back();
    tree.NameBlocks.back().reserve(length);
    return static_cast<std::uint32_t>(tree.NameBlocks.size() - 1);
  }
  if (tree.OpenBlock == NoNode ||
      tree.NameBlocks[tree.OpenBlock].size() + length > tree.NameBlocks[tree.OpenBlock].capacity()) {
    tree.NameBlocks.emplace_back();
    tree.NameBlocks.back().reserve(SpaceTree::NameBlockSize);
    tree.OpenBlock = static_cast<std::uint32_t>(tree.NameBlocks.size() - 1);
  }
  return tree.OpenBlock;
}

void StoreName(SpaceTree& tree, SpaceNode& node, std::string_view name) {
  node.NameBlock = NameBlockFor(tree, name.size());
  std::string& block = tree.NameBlocks[node.NameBlock];
  node.NameStart = static_cast<std::uint32_t>(block.size());
  node.NameLength = static_cast<std::uint32_t>(name.size());
  block.append(name);
}

// Adds a node under parent, in the last place; NoNode when the tree cannot grow or ncdu
// could not read the name.
std::uint32_t NewNode(SpaceTree& tree, std::uint32_t parent, std::string_view name, bool isDirectory) {
  if (tree.Nodes.size() >= NoNode - 1) {
    return NoNode;
  }
  // The root, the share root, is never empty.
  const NameFault fault = ExportNameFault(name);
  if (fault == NameFault::TooLong || (fault == NameFault::Empty && parent != NoNode)) {
    return NoNode;
  }
  SpaceNode node;
  StoreName(tree, node, name);
  node.IsDirectory = isDirectory;
  node.Parent = parent;
  const auto index = static_cast<std::uint32_t>(tree.Nodes.size());
  tree.Nodes.push_back(node);
  if (parent != NoNode) {
    SpaceNode& above = tree.Nodes[parent];
    if (above.LastChild == NoNode) {
      above.FirstChild = index;
    } else {
      tree.Nodes[above.LastChild].NextSibling = index;
    }
    above.LastChild = index;
  }
  return index;
}

// The directory name under parent, made when it is not there; NoNode when it cannot be.
std::uint32_t ChildDirectory(SpaceTree& tree, std::uint32_t parent, std::string_view name) {
  // Must come before SlotOf, since growing moves the slots; NewNode leaves the table alone, so the
  // slot found stays right.
  GrowDirectories(tree);
  const std::size_t slot = SlotOf(tree, parent, name);
  if (tree.Directories[slot] != NoNode) {
    return tree.Directories[slot];
  }
  const std::uint32_t node = NewNode(tree, parent, name, true);
  if (node != NoNode) {
    tree.Directories[slot] = node;
    ++tree.DirectoryCount;
  }
  return node;
}

void AppendNumber(OutputBuffer& output, std::uint64_t value) { Put(output, DecimalDigits(value).View()); }

constexpr unsigned char FirstPrintable = 0x20;
constexpr unsigned char Delete = 0x7F;

void AppendJsonString(OutputBuffer& output, std::string_view text) {
  constexpr std::string_view Hex = "0123456789abcdef";
  Put(output, '"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= FirstPrintable && c != Delete && c != '"' && c != '\\') {
      continue;
    }
    Put(output, text.substr(plain, i - plain));
    plain = i + 1;
    if (c == '"' || c == '\\') {
      Put(output, '\\');
      Put(output, static_cast<char>(c));
    } else {
      const std::array<char, 6> escape{'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 15]};
      Put(output, std::string_view(escape.data(), escape.size()));
    }
  }
  Put(output, text.substr(plain));
  Put(output, '"');
}

void AppendInfo(const SpaceTree& tree, OutputBuffer& output, const SpaceNode& node) {
  Put(output, "{\"name\":");
  AppendJsonString(output, NameOf(tree, node));
  if (!node.IsDirectory) {
    Put(output, ",\"asize\":");
    AppendNumber(output, node.Size);
    Put(output, ",\"dsize\":");
    AppendNumber(output, node.Size);
  }
  if (node.Mtime >= 0) {
    Put(output, ",\"mtime\":");
    AppendNumber(output, static_cast<std::uint64_t>(node.Mtime));
  }
  if (node.ReadError) {
    Put(output, ",\"read_error\":true");
  }
  Put(output, '}');
}

}  // namespace

NameFault ExportNameFault(std::string_view name) noexcept {
  if (name.empty()) {
    return NameFault::Empty;
  }
  return name.size() > NcduLongestName ? NameFault::TooLong : NameFault::None;
}

NameFault ExportDirectoryFault(std::string_view directory) noexcept {
  while (!directory.empty()) {
    directory.remove_prefix(1);
    const std::size_t next = directory.find('\\');
    const NameFault fault = ExportNameFault(directory.substr(0, next));
    if (fault != NameFault::None) {
      return fault;
    }
    directory = next == std::string_view::npos ? std::string_view() : directory.substr(next);
  }
  return NameFault::None;
}

void StartSpaceTree(SpaceTree& tree, std::string_view shareRoot) {
  // The root becomes node 0 and is not entered in the hash table, so no lookup by name finds it.
  tree = SpaceTree{};
  (void)NewNode(tree, NoNode, shareRoot, true);
}

std::uint32_t DirectoryNode(SpaceTree& tree, std::string_view directory, std::uint32_t from) {
  std::uint32_t node = from;
  // "\A\B": each component after a backslash, in turn.
  while (!directory.empty() && node != NoNode) {
    directory.remove_prefix(1);
    const std::size_t next = directory.find('\\');
    node = ChildDirectory(tree, node, directory.substr(0, next));
    directory = next == std::string_view::npos ? std::string_view() : directory.substr(next);
  }
  return node;
}

bool AddSpaceEntry(SpaceTree& tree, std::uint32_t parent, std::string_view name, bool isDirectory,
                   std::uint64_t size, std::int64_t mtime) {
  const std::uint32_t node =
      isDirectory ? ChildDirectory(tree, parent, name) : NewNode(tree, parent, name, false);
  if (node == NoNode) {
    return false;
  }
  // A directory that a header made first gets its listed time here; one listed again takes the
  // later values.
  tree.Nodes[node].Size = size;
  tree.Nodes[node].Mtime = mtime;
  return true;
}

void WriteNcduExport(const SpaceTree& tree, OutputBuffer& output, std::int64_t timestamp) {
  Put(output, "[1,2,{\"progname\":\"unclist-inventory\",\"progver\":\"" UNCLIST_VERSION "\",\"timestamp\":");
  AppendNumber(output, static_cast<std::uint64_t>(timestamp < 0 ? 0 : timestamp));
  Put(output, "},\n");
  // Depth first without recursion: a directory opens "[" with its info, its children
  // follow, and "]" closes it when its last child is written.
  std::uint32_t node = 0;
  while (true) {
    const SpaceNode& current = tree.Nodes[node];
    if (current.IsDirectory) {
      Put(output, '[');
    }
    AppendInfo(tree, output, current);
    std::uint32_t next = current.IsDirectory ? current.FirstChild : NoNode;
    if (next == NoNode) {
      // Close every directory that ends here, going up until one has a next child.
      std::uint32_t up = node;
      if (current.IsDirectory) {
        Put(output, ']');
      }
      while (up != 0 && tree.Nodes[up].NextSibling == NoNode) {
        up = tree.Nodes[up].Parent;
        Put(output, ']');
      }
      if (up == 0) {
        break;
      }
      next = tree.Nodes[up].NextSibling;
    }
    Put(output, ",\n");
    node = next;
  }
  Put(output, "]\n");
}

}  // namespace unclist
