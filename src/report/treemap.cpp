/*
 * Turns a tree of byte counts into nested rectangles, then into SVG text. LayOut has to run before
 * AppendTreemapSvg, which only reads the places it stored in the nodes. LayOut orders a node's
 * children by size and hands them to Squarify, which grows rows by Worst and fixes them with
 * PlaceRow. Both passes go through Nodes once by index, without recursion, so a child must stand
 * after its parent.
 */
#include "report/treemap.h"

#include <algorithm>
#include <numeric>

#include "report/page_text.h"

namespace unclist {

// Indexed by AgeClass, so the order must follow the enum; a class added there without an entry
// here would leave a null pointer.
const char* const AgeColours[AgeClasses] = {"#5b9a3c", "#d9a23a", "#4f6fa8", "#9a9a9a"};
const char* const AgeNames[AgeClasses] = {"modified within a year", "one to three years", "over three years",
                                          "undated"};

namespace {

// The longest bytes of a path or label written in the map, cut with an ellipsis.
constexpr std::size_t PathLimit = 400;
constexpr double LabelMinWidth = 48;
constexpr double LabelMinHeight = 16;
// Width allowed for each character when a label is cut to its rectangle: at the least width, (48 -
// 6) / 7.5 lets 5 through.
constexpr double LabelCharacterWidth = 7.5;
constexpr double ShareCharacterWidth = 9.5;

// The worse aspect ratio of a row of total sum along side, whose largest and smallest
// members are largest and smallest.
double Worst(double largest, double smallest, double sum, double side) {
  // The row is sum / side thick, so a member of area a is a * side / sum long, and its aspect
  // ratio is a * side2 / sum2. The largest member gives the worst ratio one way, the smallest,
  // inverted, the other way.
  const double side2 = side * side;
  const double sum2 = sum * sum;
  return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}

// Lays sizes [start, end) out as one row along the shorter side of free, and takes the
// row off free.
void PlaceRow(const std::vector<double>& areas, std::size_t start, std::size_t end, double sum,
              Rectangle& free, std::vector<Rectangle>& out) {
  if (free.Width >= free.Height) {
    const double thickness = free.Height > 0 ? sum / free.Height : 0;
    double y = free.Y;
    for (std::size_t i = start; i < end; ++i) {
      // The last member takes what remains of the side, so rounding leaves no gap; a row of one
      // therefore never divides by a thickness of 0.
      const double height = i + 1 == end ? free.Y + free.Height - y : areas[i] / thickness;
      out[i] = {free.X, y, thickness, height};
      y += height;
    }
    free.X += thickness;
    free.Width = std::max(0.0, free.Width - thickness);
  } else {
    const double thickness = free.Width > 0 ? sum / free.Width : 0;
    double x = free.X;
    for (std::size_t i = start; i < end; ++i) {
      const double width = i + 1 == end ? free.X + free.Width - x : areas[i] / thickness;
      out[i] = {x, free.Y, width, thickness};
      x += width;
    }
    free.Y += thickness;
    free.Height = std::max(0.0, free.Height - thickness);
  }
}

void AppendAttribute(std::string& to, const char* name, double value) {
  to.append(" ").append(name).append("=\"");
  AppendFixed(to, value);
  to.push_back('"');
}

// A share's root in full at its foot, in bold, drawn over its directories: the shares
// stand out among them.
void AppendShareLabel(std::string& to, const TreemapNode& node) {
  const Rectangle& r = node.Place;
  // Twice the label height leaves room for a directory's label at the top. The width test also
  // keeps fits from being computed from a negative number.
  if (r.Width < LabelMinWidth || r.Height < 2 * LabelMinHeight) {
    return;
  }
  const auto fits = static_cast<std::size_t>((r.Width - 6) / ShareCharacterWidth);
  to.append("<text class=\"s\"");
  AppendAttribute(to, "x", r.X + 3);
  AppendAttribute(to, "y", r.Y + r.Height - 5);
  to.append(">");
  AppendEscaped(to, node.Path, fits);
  to.append("</text>\n");
}

void AppendNode(std::string& to, const TreemapNode& node, std::size_t depth, bool drawnChildren) {
  const Rectangle& r = node.Place;
  if (!node.Link.empty()) {
    to.append("<a href=\"").append(node.Link).append("\">");
  }
  to.append("<rect");
  AppendAttribute(to, "x", r.X);
  AppendAttribute(to, "y", r.Y);
  AppendAttribute(to, "width", r.Width);
  AppendAttribute(to, "height", r.Height);
  to.append(" fill=\"").append(AgeColours[ClassOf(node.Age)]).append("\" class=\"d");
  // Depths beyond 4 share the class d4.
  to.append(std::to_string(std::min<std::size_t>(depth, 4))).append("\" data-bytes=\"");
  to.append(std::to_string(node.Bytes)).append("\"><title>");
  AppendEscaped(to, node.Path, PathLimit);
  to.append("\n").append(ExactAndHuman(node.Bytes)).append(", ").append(std::to_string(node.Files));
  to.append(" files</title></rect>");
  if (!node.Link.empty()) {
    to.append("</a>");
  }
  // Children drawn later would cover the label, so only a node without drawn children gets one.
  if (!drawnChildren && r.Width >= LabelMinWidth && r.Height >= LabelMinHeight) {
    const auto fits = static_cast<std::size_t>((r.Width - 6) / LabelCharacterWidth);
    to.append("<text");
    AppendAttribute(to, "x", r.X + 3);
    AppendAttribute(to, "y", r.Y + 13);
    to.append(">");
    AppendEscaped(to, node.Label, fits);
    to.append("</text>");
  }
  to.append("\n");
}

}  // namespace

AgeClass ClassOf(const AgeBytes& age) {
  // Undated also stands for "none found yet". The strict comparison keeps the earlier class on a
  // tie: {5, 5, 0, 0} gives WithinYear.
  std::size_t most = Undated;
  for (std::size_t c = 0; c < AgeClasses; ++c) {
    if (age[c] > 0 && (most == Undated || age[c] > age[most])) {
      most = c;
    }
  }
  if (most != Undated && age[Undated] > age[most]) {
    most = Undated;
  }
  return static_cast<AgeClass>(most);
}

std::vector<Rectangle> Squarify(const std::vector<double>& sizes, const Rectangle& area) {
  std::vector<Rectangle> out(sizes.size());
  const double total = std::accumulate(sizes.begin(), sizes.end(), 0.0);
  if (total <= 0) {
    return out;
  }
  // Converts sizes to areas that together fill the rectangle, which Worst and PlaceRow rely on.
  const double scale = area.Width * area.Height / total;
  std::vector<double> areas(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    areas[i] = sizes[i] * scale;
  }
  Rectangle free = area;
  std::size_t start = 0;
  while (start < areas.size()) {
    const double side = std::min(free.Width, free.Height);
    // Sizes descend, so areas[start] stays the row's largest member and the newest one its
    // smallest; Worst needs no search. In a 6 by 4 rectangle with areas 6, 6, 4, 3, 2, 2, 1, the
    // ratio goes 2.67, 1.5, then 4 with the third, so the first row holds two, each 3 wide and 2
    // high.
    double sum = areas[start];
    double worst = Worst(areas[start], areas[start], sum, side);
    std::size_t end = start + 1;
    while (end < areas.size() && side > 0) {
      const double next = Worst(areas[start], areas[end], sum + areas[end], side);
      if (next > worst) {
        break;
      }
      worst = next;
      sum += areas[end];
      ++end;
    }
    if (end == areas.size()) {
      // The last row takes what is left whole, so that rounding leaves no sliver.
      sum = free.Width * free.Height;
    }
    PlaceRow(areas, start, end, sum, free, out);
    start = end;
  }
  return out;
}

void LayOut(Treemap& map, const Rectangle& area) {
  if (map.Nodes.empty()) {
    return;
  }
  map.Nodes[0].Place = area;
  for (std::size_t n = 0; n < map.Nodes.size(); ++n) {
    // The children, most bytes first (equal ones by path), then what none of them holds.
    std::vector<std::size_t> children = map.Nodes[n].Children;
    std::sort(children.begin(), children.end(), [&](std::size_t a, std::size_t b) {
      const TreemapNode& x = map.Nodes[a];
      const TreemapNode& y = map.Nodes[b];
      return x.Bytes != y.Bytes ? x.Bytes > y.Bytes : x.Path < y.Path;
    });
    std::vector<double> sizes;
    std::int64_t held = 0;
    for (const std::size_t c : children) {
      // The order is descending, so no later child has bytes either; these get no rectangle here.
      if (map.Nodes[c].Bytes <= 0) {
        break;
      }
      sizes.push_back(static_cast<double>(map.Nodes[c].Bytes));
      held += map.Nodes[c].Bytes;
    }
    const std::int64_t rest = map.Nodes[n].Bytes - held;
    const Rectangle& place = map.Nodes[n].Place;
    if (sizes.empty() || !(place.Width > 0 && place.Height > 0)) {
      continue;
    }
    // With 100 bytes and children of 60 and 10, the rest of 30 goes between them: sizes become 60,
    // 30, 10. SIZE_MAX in the same position keeps children and sizes in step, and marks a
    // rectangle that belongs to no node.
    if (rest > 0) {
      // Where the rest goes among the sizes, most first, so that the order holds.
      const auto at =
          std::find_if(sizes.begin(), sizes.end(), [&](double s) { return s < static_cast<double>(rest); });
      // Taken before the insert, which invalidates the iterator.
      const auto index = static_cast<std::size_t>(at - sizes.begin());
      sizes.insert(at, static_cast<double>(rest));
      children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), SIZE_MAX);
    }
    const std::vector<Rectangle> places = Squarify(sizes, map.Nodes[n].Place);
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (children[i] != SIZE_MAX) {
        map.Nodes[children[i]].Place = places[i];
      }
    }
  }
}

void AppendTreemapSvg(std::string& to, const Treemap& map, const Rectangle& area, double minArea,
                      std::size_t budget, std::size_t shareDepth) {
  to.append("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"treemap\" viewBox=\"");
  AppendFixed(to, area.X);
  to.push_back(' ');
  AppendFixed(to, area.Y);
  to.push_back(' ');
  AppendFixed(to, area.Width);
  to.push_back(' ');
  AppendFixed(to, area.Height);
  to.append("\" role=\"img\" aria-label=\"treemap of space\">\n");
  const std::size_t start = to.size();
  // The depth of each node, and whether it has a child drawn.
  std::vector<std::size_t> depth(map.Nodes.size(), 0);
  std::vector<bool> drawn(map.Nodes.size(), false);
  const auto big = [&](std::size_t n) {
    const Rectangle& r = map.Nodes[n].Place;
    return map.Nodes[n].Bytes > 0 && r.Width * r.Height >= minArea;
  };
  for (std::size_t n = 0; n < map.Nodes.size(); ++n) {
    // On arrival drawn[n] holds the parent's answer, passed down below, so a node under an undrawn
    // one stays undrawn whatever its size. The whole is drawn even when empty.
    drawn[n] = n == 0 || (drawn[n] && big(n));
    for (const std::size_t c : map.Nodes[n].Children) {
      depth[c] = depth[n] + 1;
      drawn[c] = drawn[n];
    }
  }
  std::string labels;
  // The budget counts nodes and pending share labels, not the opening tag. It is tested before
  // each node, so the last one written may run past it.
  for (std::size_t n = 0; n < map.Nodes.size() && to.size() + labels.size() - start < budget; ++n) {
    if (!drawn[n]) {
      continue;
    }
    const std::vector<std::size_t>& children = map.Nodes[n].Children;
    const bool drawnChildren =
        std::any_of(children.begin(), children.end(), [&](std::size_t c) { return big(c); });
    AppendNode(to, map.Nodes[n], depth[n], drawnChildren);
    if (depth[n] == shareDepth) {
      AppendShareLabel(labels, map.Nodes[n]);
    }
  }
  // SVG paints in document order, so the share labels come after every rectangle to stay on top.
  to.append(labels).append("</svg>\n");
}

}  // namespace unclist
