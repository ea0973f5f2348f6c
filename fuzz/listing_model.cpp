#include "listing_model.h"

#include <cstddef>
#include <vector>

namespace unclist::model {
namespace {

// LF, CR LF and a lone CR each end a line. Bytes after the last line end form one more
// line; nothing after the last line end forms none.
std::vector<std::string> SplitLines(std::string_view input) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < input.size()) {
    const char c = input[i];
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      i += 1;
    } else if (c == '\r') {
      lines.push_back(line);
      line.clear();
      i += 1;
      if (i < input.size() && input[i] == '\n') {
        i += 1;
      }
    } else {
      line.push_back(c);
      i += 1;
    }
  }
  if (!line.empty()) {
    lines.push_back(line);
  }
  return lines;
}

bool IsShareHeader(const std::string& line) { return line.size() >= 3 && line[0] == '\\' && line[1] == '\\'; }

bool IsDirectoryHeader(const std::string& line) { return line.size() >= 2 && line[0] == '\\'; }

bool IsDotEntry(const std::string& line) {
  const bool oneDot =
      line.size() >= 5 && line[0] == ' ' && line[1] == ' ' && line[2] == '.' && line[3] == ' ';
  const bool twoDots = line.size() >= 6 && line[0] == ' ' && line[1] == ' ' && line[2] == '.' &&
                       line[3] == '.' && line[4] == ' ';
  return oneDot || twoDots;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Entry {
  std::string Name;
  std::string Size;
  bool IsDirectory = false;
};

// An entry line of more than 28 bytes: 2 bytes of indent, the entry text, 26 bytes of
// date. The entry text is taken apart from the right: digits (the size), spaces,
// non-spaces (the attribute word), spaces; what is left is the name.
Entry ParseEntry(const std::string& line) {
  const std::string text = line.substr(2, line.size() - 28);
  std::size_t end = text.size();
  const std::size_t sizeEnd = end;
  while (end > 0 && IsDigit(text[end - 1])) {
    end -= 1;
  }
  Entry entry;
  entry.Size = text.substr(end, sizeEnd - end);
  while (end > 0 && text[end - 1] == ' ') {
    end -= 1;
  }
  const std::size_t attributeEnd = end;
  while (end > 0 && text[end - 1] != ' ') {
    end -= 1;
  }
  const std::string attribute = text.substr(end, attributeEnd - end);
  while (end > 0 && text[end - 1] == ' ') {
    end -= 1;
  }
  entry.Name = text.substr(0, end);
  for (const char c : attribute) {
    if (c == 'D') {
      entry.IsDirectory = true;
    }
  }
  return entry;
}

}  // namespace

std::string ExpectedRecords(std::string_view input) {
  std::string share;
  std::string directory;
  std::string records;
  for (const std::string& line : SplitLines(input)) {
    if (IsShareHeader(line)) {
      share = line;
      directory.clear();
    } else if (IsDirectoryHeader(line)) {
      directory = line;
    } else if (!IsDotEntry(line) && line.size() > 28) {
      // An entry line; one of 28 bytes or fewer holds no entry text and names no entry.
      const Entry entry = ParseEntry(line);
      if (!entry.IsDirectory) {
        records += share;
        records += directory;
        records += '\\';
        records += entry.Name;
        records += '|';
        records += entry.Size;
        records += '\n';
      }
    }
  }
  return records;
}

}  // namespace unclist::model
