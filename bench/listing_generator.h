// Generator of realistic share listings for the benchmarks.
//
// A listing is a run of directory blocks, as a recursive share client prints them: a
// header (the share root, or a directory path below it), the "." and ".." entries, one
// line per entry, and an empty line. Entry lines follow the client's layout: two spaces,
// the name padded to 30 bytes, the attribute word right-aligned in 7, a space, the size
// right-aligned in 8 and a 26-byte date field. Names vary in length, hold spaces, run past
// 30 bytes and hold UTF-8; attribute words are those a share shows (N, A, D, H, AH, DH,
// ...); sizes reach 10^11. The same options and seed always give the same bytes.
//
// Everything generated is well formed: a name never starts with ". " or ".. ", never ends
// in a space and never holds a CR or LF; attribute words are letters only, at most four;
// and every record stays below 256 bytes, so each one leaves in a single write.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace unclist_bench {

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) noexcept : state_(seed) {}

  std::uint64_t Next() noexcept {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15U);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
    return z ^ (z >> 31);
  }

  // Uniform in [0, bound); bound > 0.
  std::uint64_t Below(std::uint64_t bound) noexcept { return Next() % bound; }

  bool Chance(unsigned percent) noexcept { return Below(100) < percent; }

  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) noexcept {
    return items[static_cast<std::size_t>(Below(N))];
  }

 private:
  std::uint64_t state_;
};

struct GeneratorOptions {
  std::uint64_t Seed = 1;
  std::uint64_t Entries = 1000;  // entry lines, dot entries not counted; 0: no limit
  std::uint64_t Bytes = 0;       // stop after the block that reaches this size; 0: no limit
  unsigned Shares = 4;
  bool CrLf = true;            // CR LF line ends, as captured; false: LF
  std::uint64_t LongLine = 0;  // non-zero: a listing of one file entry line of this length
  bool LongHeader = false;     // with LongLine: the long line is the share header instead
};

class ListingGenerator {
 public:
  explicit ListingGenerator(const GeneratorOptions& options) : options_(options), random_(options.Seed) {
    if (options_.Shares == 0) {
      options_.Shares = 1;
    }
    if (options_.Entries == 0 && options_.Bytes != 0) {
      // A generous estimate; the byte limit ends the listing first.
      options_.Entries = options_.Bytes / 40 + 1;
    }
    if (options_.Entries == 0) {
      options_.Entries = UINT64_MAX / 2;
    }
  }

  // Appends the next directory block, terminators included, to out. Returns false, and
  // appends nothing, when the listing is complete.
  bool NextBlock(std::string& out) {
    if (options_.LongLine != 0) {
      return LongLineBlock(out);
    }
    while (pending_.empty()) {
      if (!StartShare()) {
        return false;
      }
    }
    if (options_.Bytes != 0 && bytesOut_ >= options_.Bytes) {
      pending_.clear();
      return false;
    }
    if (emitted_ >= shareEnd_) {
      // The share has had its part: directories it listed but did not reach stay
      // unexpanded, and the next share begins.
      pending_.clear();
      return NextBlock(out);
    }
    const std::size_t before = out.size();
    Directory directory = std::move(pending_.back());
    pending_.pop_back();
    EmitDirectory(directory, out);
    bytesOut_ += out.size() - before;
    return true;
  }

  // Calls sink(line) for every line of the listing, terminator excluded.
  template <typename Sink>
  void ForEachLine(Sink&& sink) {
    std::string block;
    while (NextBlock(block)) {
      std::string_view rest(block);
      while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
          line.remove_suffix(1);
        }
        sink(line);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      }
      block.clear();
    }
  }

 private:
  struct Directory {
    std::string Header;  // the whole header line: a share root, or "\a\b" below it
    unsigned Depth = 0;  // 0 for the share root
    std::uint64_t Subdirectories = 0;
  };

  static constexpr unsigned MaxDepth = 5;
  static constexpr std::size_t MaxDirectoryPath = 110;

  bool StartShare() {
    if (share_ >= options_.Shares || emitted_ >= options_.Entries) {
      return false;
    }
    static constexpr std::array<std::string_view, 6> Servers = {"fs01",           "fs02",  "nas-backup",
                                                                "srv-eu-west-03", "filer", "storage2"};
    static constexpr std::array<std::string_view, 8> ShareNames = {
        "data", "public", "archive", "Projects", "home$", "Finance Dept", "scans", "media"};
    Directory root;
    root.Header = "\\\\";
    root.Header += Servers[share_ % Servers.size()];
    root.Header += '\\';
    root.Header += ShareNames[(share_ * 3 + 1) % ShareNames.size()];
    // The root lists enough top-level directories for its share of the entries.
    const std::uint64_t budget = (options_.Entries - emitted_) / (options_.Shares - share_);
    root.Subdirectories = std::max<std::uint64_t>(2, budget / 180);
    ++share_;
    shareEnd_ = share_ == options_.Shares ? options_.Entries : emitted_ + budget;
    pending_.push_back(std::move(root));
    return true;
  }

  void Line(std::string& out, std::string_view text) const {
    out += text;
    out += options_.CrLf ? "\r\n" : "\n";
  }

  void Date(std::string& out) {
    static constexpr std::array<std::string_view, 7> Days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    out += "  ";
    out += random_.Pick(Days);
    out += ' ';
    out += random_.Pick(Months);
    AppendNumber(out, 1 + random_.Below(28), 3, ' ');
    out += ' ';
    AppendNumber(out, random_.Below(24), 2, '0');
    out += ':';
    AppendNumber(out, random_.Below(60), 2, '0');
    out += ':';
    AppendNumber(out, random_.Below(60), 2, '0');
    out += ' ';
    AppendNumber(out, 2019 + random_.Below(8), 4, '0');
  }

  static void AppendNumber(std::string& out, std::uint64_t value, std::size_t width, char fill) {
    char digits[24];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (std::size_t i = count; i < width; ++i) {
      out += fill;
    }
    while (count > 0) {
      out += digits[--count];
    }
  }

  void EntryLine(std::string& out, std::string_view name, std::string_view attribute, std::uint64_t size) {
    out += "  ";
    out += name;
    for (std::size_t i = name.size(); i < 30; ++i) {
      out += ' ';
    }
    for (std::size_t i = attribute.size(); i < 7; ++i) {
      out += ' ';
    }
    out += attribute;
    out += ' ';
    AppendNumber(out, size, 8, ' ');
    Date(out);
    out += options_.CrLf ? "\r\n" : "\n";
  }

  void Word(std::string& out) {
    static constexpr std::array<std::string_view, 40> Words = {"report",
                                                               "Quarterly",
                                                               "final",
                                                               "draft",
                                                               "budget",
                                                               "invoice",
                                                               "scan",
                                                               "IMG",
                                                               "meeting notes",
                                                               "Backup",
                                                               "photo",
                                                               "contract",
                                                               "v2",
                                                               "old",
                                                               "copy",
                                                               "summary",
                                                               "Übersicht",
                                                               "résumé",
                                                               "Präsentation",
                                                               "données",
                                                               "año",
                                                               "Ωμέγα",
                                                               "Привет",
                                                               "日本語",
                                                               "資料",
                                                               "naïve",
                                                               "São Paulo",
                                                               "Kraków",
                                                               "Ærø",
                                                               "straße",
                                                               "2023",
                                                               "2024",
                                                               "Q1",
                                                               "Q3",
                                                               "(2)",
                                                               "[draft]",
                                                               "a",
                                                               "x",
                                                               "project-alpha",
                                                               "customer_export"};
    out += random_.Pick(Words);
  }

  std::string Name(unsigned maxWords) {
    static constexpr std::array<std::string_view, 6> Joins = {" ", " ", "_", "-", " - ", "."};
    std::string name;
    if (random_.Chance(4)) {
      name += '.';  // a hidden name; never ". " or ".. ", since a word follows directly
    }
    const auto words = 1 + static_cast<unsigned>(random_.Below(maxWords));
    for (unsigned i = 0; i < words; ++i) {
      if (i != 0) {
        name += random_.Pick(Joins);
      }
      Word(name);
    }
    if (random_.Chance(10)) {
      AppendNumber(name, random_.Below(100000), 1, '0');
    }
    return name;
  }

  std::string FileName() {
    static constexpr std::array<std::string_view, 12> Extensions = {
        ".txt", ".docx", ".pdf", ".jpg", ".xlsx", ".tar.gz", ".log", ".csv", ".pptx", ".mp4", ".ini", ""};
    std::string name = Name(random_.Chance(15) ? 8 : 4);
    name += random_.Pick(Extensions);
    return name;
  }

  std::uint64_t FileSize() {
    if (random_.Chance(5)) {
      return 0;
    }
    // Log-uniform up to 10^11: as many small files as there are huge ones.
    const auto digits = 1 + random_.Below(11);
    std::uint64_t limit = 1;
    for (std::uint64_t i = 0; i < digits; ++i) {
      limit *= 10;
    }
    return random_.Below(limit) + (digits == 11 && random_.Chance(5) ? 1 : 0);
  }

  void EmitDirectory(const Directory& directory, std::string& out) {
    static constexpr std::array<std::string_view, 10> FileAttributes = {"A",  "A", "A",  "N", "N",
                                                                        "AH", "H", "AR", "R", "AHS"};
    static constexpr std::array<std::string_view, 6> DirectoryAttributes = {"D", "D", "D", "D", "DH", "DA"};
    Line(out, directory.Header);
    EntryLine(out, ".", "D", 0);
    EntryLine(out, "..", "D", 0);

    // Directory names first, so that the blocks below can be queued.
    std::vector<Directory> children;
    std::uint64_t subdirectories = directory.Subdirectories;
    if (directory.Depth != 0) {
      subdirectories = directory.Depth < MaxDepth ? random_.Below(4) : 0;
    }
    const std::string prefix = directory.Depth == 0 ? std::string() : directory.Header;
    for (std::uint64_t i = 0; i < subdirectories; ++i) {
      std::string name = Name(3);
      if (directory.Depth == 0) {
        AppendNumber(name, i, 1, '0');  // top-level names stay distinct
      }
      if (prefix.size() + 1 + name.size() > MaxDirectoryPath) {
        continue;
      }
      // A client lists each directory once: a name drawn twice among siblings is dropped.
      const std::string header = prefix + "\\" + name;
      if (std::any_of(children.begin(), children.end(),
                      [&header](const Directory& sibling) { return sibling.Header == header; })) {
        continue;
      }
      Directory child;
      child.Header = prefix + "\\" + name;
      child.Depth = directory.Depth + 1;
      children.push_back(std::move(child));
    }

    const std::uint64_t files = random_.Below(directory.Depth == 0 ? 12 : 30);
    std::vector<std::string> fileNames;
    std::size_t nextChild = 0;
    for (std::uint64_t i = 0; emitted_ < shareEnd_; ++i) {
      const bool childrenLeft = nextChild < children.size();
      if (!childrenLeft && i >= files + children.size()) {
        break;
      }
      // Files and directories interleave, as a client sorts them by name.
      if (childrenLeft && (i >= files || random_.Chance(25))) {
        const Directory& child = children[nextChild++];
        const std::string_view name = std::string_view(child.Header).substr(child.Header.rfind('\\') + 1);
        EntryLine(out, name, random_.Pick(DirectoryAttributes), 0);
      } else {
        // A directory holds each name once: a file's name drawn again, or a
        // subdirectory's, gets a "~" more until it is new.
        std::string name = FileName();
        const auto taken = [&](std::string_view candidate) {
          return std::any_of(children.begin(), children.end(),
                             [&](const Directory& child) {
                               return std::string_view(child.Header).substr(child.Header.rfind('\\') + 1) ==
                                      candidate;
                             }) ||
                 std::find(fileNames.begin(), fileNames.end(), candidate) != fileNames.end();
        };
        while (taken(name)) {
          name += '~';
        }
        EntryLine(out, name, random_.Pick(FileAttributes), FileSize());
        fileNames.push_back(std::move(name));
      }
      ++emitted_;
    }
    children.resize(nextChild);  // a directory cut off by the limit is never listed
    Line(out, "");
    // Depth first, in listing order.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      pending_.push_back(std::move(*child));
    }
  }

  bool LongLineBlock(std::string& out) {
    if (share_ != 0) {
      return false;
    }
    share_ = 1;
    if (options_.LongHeader) {
      // Two backslashes and a share name that fill the line, then a short entry whose
      // record carries the whole header.
      out += "\\\\fs01\\";
      const std::uint64_t prefix = 7;
      for (std::uint64_t i = prefix; i < options_.LongLine; ++i) {
        out += static_cast<char>('a' + i % 26);
      }
      out += options_.CrLf ? "\r\n" : "\n";
      Line(out, "\\huge");
      out += "  q1.txt                              A     2048";
      Date(out);
      out += options_.CrLf ? "\r\n" : "\n";
      Line(out, "");
      return true;
    }
    Line(out, "\\\\fs01\\data");
    Line(out, "\\huge");
    // "  " + name + "      A" + " " + size(8) + date(26) = length
    const std::uint64_t fixed = 2 + 7 + 1 + 8 + 26;
    const std::uint64_t nameLength = options_.LongLine > fixed + 1 ? options_.LongLine - fixed : 1;
    out += "  ";
    static constexpr std::string_view Chunk = "long name ";
    for (std::uint64_t i = 0; i + 1 < nameLength; ++i) {
      out += Chunk[i % Chunk.size()];
    }
    out += 'x';  // a name never ends in a space
    out += "      A";
    out += ' ';
    AppendNumber(out, 12345678, 8, ' ');
    Date(out);
    out += options_.CrLf ? "\r\n" : "\n";
    Line(out, "");
    return true;
  }

  GeneratorOptions options_;
  Random random_;
  std::vector<Directory> pending_;
  unsigned share_ = 0;
  std::uint64_t emitted_ = 0;
  std::uint64_t shareEnd_ = 0;  // emitted_ at which the current share is complete
  std::uint64_t bytesOut_ = 0;
};

}  // namespace unclist_bench
