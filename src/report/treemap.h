// The treemap of space: a tree of rectangles, the whole scope first, then its servers,
// their shares and the shares' directories, each rectangle's area its bytes, laid out by
// the squarified method (rows of rectangles along the shorter side of what is left, each
// row taken as long as it makes its worst aspect ratio better), and drawn as SVG.
//
// A node's bytes that no child drawn holds (its own files, and its directories too small
// to draw) keep their share of its area, undrawn, so that every rectangle's area stays its
// bytes to the whole's. Nodes come parents first (Children point forward), and are drawn in
// that order, each in the colour of its age class, with its full path and size on hover
// and a link; a drawing past its budget of bytes leaves out the last, smallest nodes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace unclist {

// The bytes of files modified within a year of the listing, one to three years before it,
// more than three years before it, and of undated files.
enum AgeClass : std::size_t { WithinYear, OneToThreeYears, OverThreeYears, Undated, AgeClasses };
using AgeBytes = std::array<std::int64_t, AgeClasses>;

// The class most of the bytes are in (the younger of equal ones); Undated for none.
AgeClass ClassOf(const AgeBytes& age);

struct Rectangle {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
};

struct TreemapNode {
  std::string Path;   // the full path: \\srv, \\srv\share, \\srv\share\dir
  std::string Label;  // the name drawn in it
  std::string Link;   // the page's fragment it leads to ("#share-2"), "" none
  std::int64_t Bytes = 0;
  std::int64_t Files = 0;
  AgeBytes Age{};
  std::vector<std::size_t> Children;
  Rectangle Place;
};

struct Treemap {
  std::vector<TreemapNode> Nodes;  // Nodes[0] the whole
};

// The rectangles of sizes (each > 0, most first) in area, in their order: each one's area
// is its size's share of area's.
std::vector<Rectangle> Squarify(const std::vector<double>& sizes, const Rectangle& area);

// Places every node: the whole in area, each node's children in its rectangle.
void LayOut(Treemap& map, const Rectangle& area);

// Appends the SVG of the map laid out in area, nodes smaller than minArea left out, and no
// more nodes once the SVG holds budget bytes; the nodes shareDepth below the whole are
// shares, whose roots are written at their feet.
void AppendTreemapSvg(std::string& to, const Treemap& map, const Rectangle& area, double minArea,
                      std::size_t budget, std::size_t shareDepth);

// The colours of the age classes, and their names, for the legend.
extern const char* const AgeColours[AgeClasses];
extern const char* const AgeNames[AgeClasses];

}  // namespace unclist
