// iostreams_peer: the listing conversion as a plain C++ program with iostreams would do it,
// the yardstick for what the converter's own streams save.
//
//   iostreams_peer [--flush] < listing > records
//
// std::getline on std::cin, std::string for the context, and one std::cout insertion per
// record; --flush flushes after every record, the same streaming contract the converter
// keeps (one write(2) per record), otherwise std::cout buffers as usual. It follows the
// converter's rules on well-formed listings: LF or CR LF line ends, headers kept verbatim,
// dot entries and lines of 28 bytes or fewer passed over, the entry text split from the
// right into name, attribute word and size.

#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  const bool flush = argc > 1 && std::string_view(argv[1]) == "--flush";
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);  // reading must not flush the records: only --flush does
  std::string line;
  std::string share;
  std::string directory;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::string_view text(line);
    if (text.size() > 2 && text.starts_with("\\\\")) {
      share = line;
      directory.clear();
      continue;
    }
    if (text.size() > 1 && text.starts_with('\\')) {
      directory = line;
      continue;
    }
    if ((text.size() > 5 && text.starts_with("  .. ")) || (text.size() > 4 && text.starts_with("  . ")) ||
        text.size() <= 28) {
      continue;
    }
    // Right to left: the size digits, spaces, the attribute word, spaces; the rest is the
    // name. npos + 1 is 0, so a search that finds nothing leaves an empty piece.
    const std::string_view entry = text.substr(2, text.size() - 28);
    const std::size_t sizeStart = entry.find_last_not_of("0123456789") + 1;
    const std::size_t attributeEnd = sizeStart == 0 ? 0 : entry.find_last_not_of(' ', sizeStart - 1) + 1;
    const std::size_t attributeStart = attributeEnd == 0 ? 0 : entry.find_last_of(' ', attributeEnd - 1) + 1;
    const std::size_t nameEnd = attributeStart == 0 ? 0 : entry.find_last_not_of(' ', attributeStart - 1) + 1;
    if (entry.substr(attributeStart, attributeEnd - attributeStart).find('D') != std::string_view::npos) {
      continue;
    }
    std::cout << share << directory << '\\' << entry.substr(0, nameEnd) << '|' << entry.substr(sizeStart)
              << '\n';
    if (flush) {
      std::cout.flush();
    }
  }
  return 0;
}
