// unclist-report's units in-process: a name escaped for the page (markup, quotes, control
// bytes, bytes that are not UTF-8, overlong and surrogate forms, a cut within a character)
// shows as text and nothing else; and the squarified layout gives each size its share of
// the area, within the area, without overlap, in rectangles no thinner than the method
// makes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "report/page_text.h"
#include "report/treemap.h"

namespace unclist {
namespace {

using namespace std::string_view_literals;

// A malformed sequence costs one U+FFFD per byte, not one per sequence: the two bytes left of a
// cut character give two marks, the four of \xF4\x90\x80\x80 give four. Well-formed characters
// that are refused, such as the C1 control \xC2\x85 or the right-to-left override, give a single
// mark.
TEST(PageText, EscapesEveryName) {
  struct Case {
    std::string_view Name;
    std::string_view Shown;
    // Counts bytes of the unescaped name, so "a&b" at 2 keeps the whole "&amp;" before the
    // ellipsis. A character that would straddle the limit is dropped: at 3, "ab\xC3\xA9z" keeps
    // only "ab". A name exactly as long as the limit gets no ellipsis.
    std::size_t Limit = SIZE_MAX;
  };
  // The sv suffix keeps the bytes after the embedded NUL, where a plain literal would end the
  // view. The expected text is split before "del" because a hex escape would otherwise swallow the
  // letters "de".
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
      {"a \"b\" & 'c'", "a &quot;b&quot; &amp; &#39;c&#39;"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"tab\tnul\0del\x7f"sv,
       "tab\xE2\x90\x89nul\xE2\x90\x80"
       "del\xE2\x90\xA1"},
      {"r\xC3\xA9sum\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x93\x81",
       "r\xC3\xA9sum\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x93\x81"},
      {"bad\xFF\xFE", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut\xE2\x80", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong\xC0\xBC", "overlong\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong3\xE0\x80\xBC", "overlong3\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond\xF4\x90\x80\x80", "beyond\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"c1\xC2\x85", "c1\xEF\xBF\xBD"},
      {"\xE2\x80\xAEtxt.exe", "\xEF\xBF\xBDtxt.exe"},
      {"abcdef", "abc\xE2\x80\xA6", 3},
      {"ab\xC3\xA9z", "ab\xE2\x80\xA6", 3},
      {"a&b", "a&amp;\xE2\x80\xA6", 2},
      {"abc", "abc", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escaped(c.Name, c.Limit), c.Shown) << c.Name;
  }
}

// The unit is chosen after rounding: 1048524 / 1024 is about 1023.949 and stays 1023.9 KiB, while
// 1048575 / 1024 would round to 1024.0 and so moves up to 1.0 MiB. Below 1024 the exact form has
// no parenthesis, as it would repeat itself.
TEST(PageText, SizesForPeople) {
  struct Case {
    std::int64_t Bytes;
    std::string_view Human;
    std::string_view Exact;
  };
  const Case cases[] = {
      {0, "0 B", "0 B"},
      {1023, "1023 B", "1023 B"},
      {1024, "1.0 KiB", "1024 B (1.0 KiB)"},
      {1536, "1.5 KiB", "1536 B (1.5 KiB)"},
      {1048524, "1023.9 KiB", "1048524 B (1023.9 KiB)"},
      {1048575, "1.0 MiB", "1048575 B (1.0 MiB)"},
      {6442450944, "6.0 GiB", "6442450944 B (6.0 GiB)"},
      {INT64_MAX, "8.0 EiB", "9223372036854775807 B (8.0 EiB)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HumanBytes(c.Bytes), c.Human) << c.Bytes;
    EXPECT_EQ(ExactAndHuman(c.Bytes), c.Exact) << c.Bytes;
  }
}

// Rectangles overlap only if their extents cross on both axes. The slack lets neighbours share an
// edge despite rounding.
bool Overlap(const Rectangle& a, const Rectangle& b) {
  constexpr double Slack = 1e-6;
  return a.X + a.Width > b.X + Slack && b.X + b.Width > a.X + Slack && a.Y + a.Height > b.Y + Slack &&
         b.Y + b.Height > a.Y + Slack;
}

TEST(Squarify, GivesEachSizeItsShareOfTheArea) {
  struct Case {
    std::vector<double> Sizes;
    Rectangle Area;
    double WorstRatio;  // the thinnest rectangle the method gives these sizes
  };
  // The sizes need not add up to the area: in the third case they total 96.875 on 60000 units, so
  // 50 is due about 51.6% of it.
  const Case cases[] = {
      {{1}, {0, 0, 100, 50}, 2},
      {{6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4}, 3},  // the method's own example
      {{50, 25, 12.5, 6.25, 3.125}, {10, 20, 300, 200}, 4},
      {std::vector<double>(100, 1), {0, 0, 1200, 640}, 2},
      {{1e12, 1e6, 1, 1}, {0, 0, 1200, 640}, 1e12},
  };
  for (const Case& c : cases) {
    const std::vector<Rectangle> places = Squarify(c.Sizes, c.Area);
    // Stops the test on a mismatch, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(places.size(), c.Sizes.size());
    double total = 0;
    for (const double size : c.Sizes) {
      total += size;
    }
    const double area = c.Area.Width * c.Area.Height;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const Rectangle& r = places[i];
      EXPECT_NEAR(r.Width * r.Height / area, c.Sizes[i] / total, 1e-9 + 1e-9 * c.Sizes[i] / total) << i;
      EXPECT_GE(r.X, c.Area.X - 1e-6);
      EXPECT_GE(r.Y, c.Area.Y - 1e-6);
      EXPECT_LE(r.X + r.Width, c.Area.X + c.Area.Width + 1e-6);
      EXPECT_LE(r.Y + r.Height, c.Area.Y + c.Area.Height + 1e-6);
      // Taking the larger of the two quotients makes the ratio at least 1 whichever side is
      // longer.
      EXPECT_LE(std::max(r.Width / r.Height, r.Height / r.Width), c.WorstRatio + 1e-9) << i;
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(Overlap(r, places[j])) << i << " and " << j;
      }
    }
  }
}

TEST(Treemap, KeepsWhatNoChildHoldsInItsParentsArea) {
  // The whole, 1000 bytes: a child of 600 with a grandchild of 150, and 400 in no child.
  Treemap map;
  // Children holds indices into Nodes, with the root at 0.
  map.Nodes.resize(3);
  map.Nodes[0].Bytes = 1000;
  map.Nodes[0].Children = {1};
  map.Nodes[1].Bytes = 600;
  map.Nodes[1].Children = {2};
  map.Nodes[2].Bytes = 150;
  LayOut(map, {0, 0, 100, 100});
  for (const TreemapNode& node : map.Nodes) {
    // 10000 units of area for 1000 bytes make 10 per byte: 6000 for the child and 1500 for the
    // grandchild. Children stretched to fill their parent would fail here.
    EXPECT_NEAR(node.Place.Width * node.Place.Height, static_cast<double>(node.Bytes) * 10, 1e-6);
  }
}

// A tie goes to the earlier class, as {3, 3, 0, 0} shows, but all zeros give Undated rather than
// the first class.
TEST(Treemap, ClassOfTheMostBytes) {
  struct Case {
    AgeBytes Age;
    AgeClass Class;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, Undated},        {{5, 1, 1, 1}, WithinYear}, {{1, 5, 1, 1}, OneToThreeYears},
      {{1, 1, 5, 1}, OverThreeYears}, {{1, 1, 1, 5}, Undated},    {{3, 3, 0, 0}, WithinYear},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassOf(c.Age), c.Class);
  }
}

}  // namespace
}  // namespace unclist
