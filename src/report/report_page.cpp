/*
 * Builds the whole report as one HTML string, with its style inside it and links that lead to
 * places on the same page. ReportPage indexes the shares and the largest directories, then makes
 * the shares' sections in a buffer of their own, because a link to a share depends on whether its
 * section fitted. The other parts are then appended to Page::Text in reading order, and the
 * sections follow them. Long parts stop at a budget of bytes, tested before a row or a block is
 * begun, so the last one may run past it; More then tells how many were left out.
 */
#include "report/report_page.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "grammar/share_root.h"
#include "report/page_text.h"
#include "report/treemap.h"

namespace unclist {
namespace {

constexpr std::size_t KiB = 1024;
// The budgets of the parts (their sum, with the page's frame, is under PageBound).
constexpr std::size_t SharesBudget = 512 * KiB;
constexpr std::size_t TreemapBudget = 1280 * KiB;
// Holds for one table of years: the whole's, and again the one in each share's section.
constexpr std::size_t YearsBudget = 128 * KiB;
// Counts three times in that sum: the largest directories, the largest files and the long paths
// each have this much.
constexpr std::size_t ListBudget = 192 * KiB;
constexpr std::size_t EmptyBudget = 128 * KiB;
constexpr std::size_t UnlistedBudget = 384 * KiB;
constexpr std::size_t GrowthBudget = 192 * KiB;
// Tested before a section is begun, so the last section may pass it by its own length, mostly its
// treemap and its table of years.
constexpr std::size_t SectionsBudget = 512 * KiB;
// The longest bytes of a path shown in a list, and of a name in a heading.
constexpr std::size_t PathLimit = 512;
// The extensions after these are added up in one row, which bounds that table without a budget of
// bytes.
constexpr std::size_t ExtensionsShown = 20;
constexpr std::size_t LoadsShown = 100;
constexpr double MapWidth = 1200;
constexpr double MapHeight = 640;
// The area is 1200 x 640 = 768,000, and 96 is one 8000th of it, the same part as TreemapFraction:
// a directory too small for the query would be too small to draw. A share's own map has 1200 x 420
// = 504,000, so there the limit is one 5250th of the share.
constexpr double MapLeastArea = 96;  // square units (1200 x 640 in all): smaller rectangles are not drawn
constexpr double ShareMapHeight = 420;
// The depth of a share's node in the estate's tree, handed to AppendTreemapSvg. A share's own map
// hands over 0, since there the share is the root.
constexpr std::size_t EstateShareDepth = 2;  // the whole, a server, a share
constexpr std::size_t ShareMapBudget = 96 * KiB;

// The one-letter classes of the cells are shared with the code below: n for numbers, h for
// readable sizes, p for paths, t for times, b for bars. A class renamed here must be renamed
// there.
constexpr std::string_view Style = R"css(
body { font: 13px/1.4 sans-serif; color: #222; margin: 1.5em; }
h1 { font-size: 1.6em; margin: 0 0 .2em; } h2 { font-size: 1.2em; margin: 1.4em 0 .4em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: .3em 0; } th, td { padding: 2px 8px; border-bottom: 1px solid #eee; vertical-align: top; }
th { text-align: left; background: #f3f3f3; } td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.p { word-break: break-all; } td.h { color: #666; white-space: nowrap; } td.t { white-space: nowrap; }
.bar { display: inline-block; height: .8em; background: #4f6fa8; } td.b { width: 30em; }
.gaps { color: #a33; font-weight: bold; } .note { color: #666; }
svg.treemap { width: 100%; max-width: 1400px; height: auto; border: 1px solid #ccc; }
svg.treemap rect { stroke: #fff; } svg.treemap .d0 { stroke-width: 0; } svg.treemap .d1 { stroke-width: 3; }
svg.treemap .d2 { stroke-width: 2; } svg.treemap .d3 { stroke-width: 1; } svg.treemap .d4 { stroke-width: .5; }
svg.treemap text { font-size: 12px; fill: #fff; pointer-events: none; }
svg.treemap text.s { font-size: 15px; font-weight: bold; paint-order: stroke; stroke: #333; stroke-width: 2px; }
svg.treemap a:hover rect { fill-opacity: .8; }
.legend span { display: inline-block; width: 1em; height: 1em; vertical-align: middle; margin: 0 .3em 0 1em; }
@page { size: A4 landscape; margin: 12mm; }
@media print { body { margin: 0; font-size: 10px; } section { break-inside: avoid-page; } }
)css";

std::string Digits(std::int64_t n) { return std::to_string(n); }

// Appends text as it stands, so that markup such as Listing's can pass. Text from the inventory
// has to be escaped by the caller first.
void Cell(std::string& to, std::string_view text, const char* cls = nullptr) {
  to.append(cls != nullptr ? std::string("<td class=\"") + cls + "\">" : std::string("<td>"));
  to.append(text).append("</td>");
}

// Takes the raw path and escapes it here; a path already escaped would show its entities.
void PathCell(std::string& to, std::string_view path) {
  to.append("<td class=\"p\">");
  AppendEscaped(to, path, PathLimit);
  to.append("</td>");
}

// Writes two cells, so a table that uses it needs two heads, Bytes and Size. Under 1024 the second
// stays empty, as it would only repeat the number: 1023 is shown once, 1024 in both forms.
void BytesCells(std::string& to, std::int64_t bytes) {
  Cell(to, Digits(bytes), "n");
  Cell(to, bytes >= static_cast<std::int64_t>(KiB) ? HumanBytes(bytes) : "", "h");
}

// The heads go in unescaped: they are literals of this code. An empty one stands over a column of
// bars.
void Heads(std::string& to, std::initializer_list<std::string_view> heads) {
  to.append("<tr>");
  for (const std::string_view head : heads) {
    to.append("<th>").append(head).append("</th>");
  }
  to.append("</tr>\n");
}

// "N more not shown" after a list cut short by its budget or its bound.
void More(std::string& to, std::int64_t shown, std::int64_t all, std::string_view what) {
  // With 100 of 120 loads shown it says that 20 more are not shown, 120 in all. Nothing is written
  // when the list is whole.
  if (all > shown) {
    to.append("<p class=\"note\">").append(Digits(all - shown)).append(" more ").append(what);
    to.append(" not shown (").append(Digits(all)).append(" in all).</p>\n");
  }
}

// Made from the index in Data.Shares and not from the name, so the id and the links to it need no
// escaping.
std::string ShareAnchor(std::size_t index) { return "share-" + std::to_string(index); }

// What the parts share while the page is made. Data belongs to the caller of ReportPage and must
// outlive this. The two indexes are filled first, then Sectioned and Sections, and Text grows from
// part to part.
struct Page {
  const ReportData& Data;
  std::unordered_map<std::string, std::size_t> ShareIndex;    // share -> its index in Data.Shares
  // A directory found here is linked as #dir-N, where N is the index that AppendLists gives to its
  // row.
  std::unordered_map<std::string, std::size_t> DirectoryRow;  // share NUL path -> its row in the largest
  std::vector<bool> Sectioned;  // whether a share's section is on the page (within its budget)
  std::string Sections;         // the shares' sections, made first, written last
  std::string Text;
};

// Where a share's links lead: its section, or the table of shares when its section was
// left out.
std::string ShareLink(const Page& page, std::size_t index) {
  // Sectioned is empty until MakeShareSections has run, so no link to a share can be made before
  // that.
  return page.Sectioned[index] ? "#" + ShareAnchor(index) : std::string("#shares");
}

std::string Key(std::string_view share, std::string_view path) {
  std::string key(share);
  // The NUL keeps the pairs apart: without it, ab with c and a with bc would make the same key.
  key.push_back('\0');
  key.append(path);
  return key;
}

void AppendHead(Page& page, std::string_view database) {
  const ReportData& data = page.Data;
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  // Summed from the same shares that the table lists, so the heading agrees with the table's rows.
  for (const ShareTotal& share : data.Shares) {
    bytes += share.Bytes;
    files += share.Files;
  }
  std::string& to = page.Text;
  to.append("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n");
  // The policy lets the page load nothing, no script, image or font. Inline styles are allowed
  // because the style element, the bars and the legend need them.
  to.append(
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "base-uri 'none'; form-action 'none'\">\n");
  to.append("<meta name=\"viewport\" content=\"width=device-width\">\n<title>Where the space goes: ");
  AppendEscaped(to, data.Scope.empty() ? std::string_view("every share") : std::string_view(data.Scope),
                PathLimit);
  to.append("</title>\n<style>")
      .append(Style)
      .append("</style></head>\n<body>\n<header><h1>Where the space goes</h1>\n");
  to.append("<p id=\"scope\">");
  if (data.Scope.empty()) {
    to.append("Every share");
  } else {
    to.append("The shares under ");
    AppendEscaped(to, data.Scope, PathLimit);
  }
  to.append(" in ");
  AppendEscaped(to, database, PathLimit);
  to.append(": ").append(Digits(static_cast<std::int64_t>(data.Shares.size()))).append(" share(s), ");
  to.append(Digits(files)).append(" file(s), ").append(ExactAndHuman(bytes)).append(".</p></header>\n");
}

// Returns markup, ready for Cell or for a paragraph; the numbers are its only variable content.
std::string Listing(const ShareTotal& share) {
  if (!share.Loaded) {
    return "<span class=\"gaps\">no load recorded</span>";
  }
  // All three must hold. A load marked complete with 3 directories not listed is still shown with
  // gaps; that number has its own place beside this text, while flagged lines are told here.
  if (share.Complete && share.Unlisted == 0 && share.Flagged == 0) {
    return "complete";
  }
  std::string text = "<span class=\"gaps\">with gaps";
  if (share.Flagged > 0) {
    text.append(", ").append(Digits(share.Flagged)).append(" flagged lines");
  }
  return text.append("</span>");
}

void AppendShares(Page& page) {
  std::string& to = page.Text;
  const std::size_t start = to.size();
  to.append("<section id=\"shares\"><h2>Shares</h2>\n<table class=\"shares\">\n");
  Heads(to, {"Share", "Bytes", "Size", "Files", "Directories", "Over three years", "Not listed", "Listing",
             "Listed"});
  std::int64_t shown = 0;
  // Measured from the start of this section, not of the page. The table is closed after the loop
  // however early it stops.
  for (std::size_t i = 0; i < page.Data.Shares.size() && to.size() - start < SharesBudget; ++i, ++shown) {
    const ShareTotal& share = page.Data.Shares[i];
    to.append("<tr class=\"share\"><td class=\"p\"><a href=\"").append(ShareLink(page, i)).append("\">");
    AppendEscaped(to, share.Share, PathLimit);
    to.append("</a></td>");
    BytesCells(to, share.Bytes);
    Cell(to, Digits(share.Files), "n");
    Cell(to, Digits(share.Directories), "n");
    Cell(to, Percent(share.Age[OverThreeYears], share.Bytes), "n");
    Cell(to, Digits(share.Unlisted), "n");
    Cell(to, Listing(share));
    Cell(to, Escaped(share.ListedUtc, 64), "t");
    to.append("</tr>\n");
  }
  to.append("</table>\n");
  More(to, shown, static_cast<std::int64_t>(page.Data.Shares.size()), "shares");
  to.append("</section>\n");
}

// Adds a node for each row whose parent has one (nodes: share NUL path -> node), its link
// linkOf(row).
template <typename LinkOf>
void AddDirectories(Treemap& map, std::unordered_map<std::string, std::size_t>& nodes,
                    const std::vector<DirectoryRow>& rows, LinkOf linkOf) {
  for (const DirectoryRow& row : rows) {
    const auto parent = nodes.find(Key(row.Share, row.Parent));
    // Parents have to come before their children, which is why the rows are read shallowest first.
    // A row whose parent has no node is passed over, and so are the rows below it.
    if (parent == nodes.end()) {
      continue;
    }
    TreemapNode node;
    node.Path = row.Path;
    // The label is the part after the last backslash: projects\2019\raw is labelled raw. A path
    // without one is its own label.
    const std::size_t slash = row.Path.rfind('\\');
    node.Label = slash == std::string::npos ? row.Path : row.Path.substr(slash + 1);
    node.Link = linkOf(row);
    node.Bytes = row.Bytes;
    node.Files = row.Files;
    node.Age = row.Age;
    // The place that the node takes at the push_back below, so nothing may be added to map.Nodes
    // in between. Nodes refer to each other by index because the vector may move as it grows.
    const std::size_t index = map.Nodes.size();
    map.Nodes[parent->second].Children.push_back(index);
    nodes.emplace(Key(row.Share, row.Path), index);
    map.Nodes.push_back(std::move(node));
  }
}

// The treemap's tree: the whole, its servers, their shares, the shares' directories.
Treemap BuildTreemap(const Page& page) {
  const ReportData& data = page.Data;
  Treemap map;
  TreemapNode whole;
  whole.Path = data.Scope.empty() ? "every share" : data.Scope;
  // The whole is node 0, which the sums below count on.
  map.Nodes.push_back(whole);
  std::map<std::string, std::size_t> servers;
  std::unordered_map<std::string, std::size_t> nodes;  // share NUL path -> node
  for (std::size_t i = 0; i < data.Shares.size(); ++i) {
    const ShareTotal& share = data.Shares[i];
    ShareRoot root;
    // A share that ParseShareRoot does not take stands as a server of its own, under its full
    // name.
    const std::string server =
        ParseShareRoot(share.Share, root) ? "\\\\" + std::string(root.Server) : std::string(share.Share);
    // The size is the index that a new server's node is about to take. For a server already met,
    // place keeps the index it got the first time.
    auto [place, added] = servers.try_emplace(server, map.Nodes.size());
    if (added) {
      TreemapNode node;
      node.Path = server;
      node.Label = server;
      node.Link = "#shares";
      map.Nodes[0].Children.push_back(map.Nodes.size());
      map.Nodes.push_back(std::move(node));
    }
    TreemapNode node;
    node.Path = share.Share;
    node.Label = ParseShareRoot(share.Share, root) ? std::string(root.Share) : share.Share;
    node.Link = ShareLink(page, i);
    node.Bytes = share.Bytes;
    node.Files = share.Files;
    node.Age = share.Age;
    // The whole and the server start at zero and grow by each share: shares of 30 and 20 bytes on
    // one server make 50 in both. Directories are not added, as their bytes are already in their
    // share's.
    for (const std::size_t n : {std::size_t{0}, place->second}) {
      map.Nodes[n].Bytes += share.Bytes;
      map.Nodes[n].Files += share.Files;
      for (std::size_t c = 0; c < AgeClasses; ++c) {
        map.Nodes[n].Age[c] += share.Age[c];
      }
    }
    // The share stands as its own root path, so that directories whose parent is the share find
    // this node.
    nodes.emplace(Key(share.Share, share.Share), map.Nodes.size());
    map.Nodes[place->second].Children.push_back(map.Nodes.size());
    map.Nodes.push_back(std::move(node));
  }
  AddDirectories(map, nodes, data.Directories, [&](const DirectoryRow& row) {
    // A row in the list of the largest directories is the closest target; otherwise the link goes
    // where the share's links go. A share that is not indexed gives no link.
    const auto listed = page.DirectoryRow.find(Key(row.Share, row.Path));
    if (listed != page.DirectoryRow.end()) {
      return "#dir-" + std::to_string(listed->second);
    }
    const auto share = page.ShareIndex.find(row.Share);
    return share != page.ShareIndex.end() ? ShareLink(page, share->second) : std::string();
  });
  return map;
}

void AppendTreemap(Page& page) {
  std::string& to = page.Text;
  to.append("<section id=\"treemap\"><h2>Space</h2>\n");
  to.append(
      "<p class=\"note\">Each rectangle's area is its bytes; its colour the age most of its bytes have. "
      "Hover for the full path and size; a rectangle leads to its share or directory below.</p>\n");
  Treemap map = BuildTreemap(page);
  // The layout and the drawing are given the same area, so a change to it must reach both.
  const Rectangle area{0, 0, MapWidth, MapHeight};
  LayOut(map, area);
  AppendTreemapSvg(to, map, area, MapLeastArea, TreemapBudget, EstateShareDepth);
  to.append("<p class=\"legend\">");
  for (std::size_t c = 0; c < AgeClasses; ++c) {
    to.append("<span style=\"background:").append(AgeColours[c]).append("\"></span>").append(AgeNames[c]);
  }
  to.append("</p></section>\n");
}

// The bar of part in a cell, as a share of most.
void BarCell(std::string& to, std::int64_t part, std::int64_t most) {
  // A part of 30 where the most is 120 gives a bar of 25 percent. When the most is 0 the width is
  // 0, which avoids a division by zero.
  const double width = most > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(most) : 0;
  to.append("<td class=\"b\"><span class=\"bar\" style=\"width:");
  AppendFixed(to, width);
  to.append("%\"></span></td>");
}

// A table of bytes by year, the undated last.
void AppendYearTable(std::string& to,
                     const std::map<std::string, std::pair<std::int64_t, std::int64_t>>& years) {
  const std::size_t start = to.size();
  std::int64_t shown = 0;
  std::int64_t most = 0;
  // The pairs hold files first and bytes second. The longest bar is found over all years, the
  // undated and those the budget will leave out included, so bars compare within one table only.
  for (const auto& [year, counts] : years) {
    most = std::max(most, counts.second);
  }
  to.append("<table class=\"years\">\n");
  Heads(to, {"Year", "Files", "Bytes", "Size", ""});
  const auto row = [&](std::string_view year, const std::pair<std::int64_t, std::int64_t>& counts) {
    // Tested in the lambda so that the undated row is held to the budget too; shown counts the
    // rows really written.
    if (to.size() - start >= YearsBudget) {
      return;
    }
    ++shown;
    to.append("<tr>");
    Cell(to, Escaped(year));
    Cell(to, Digits(counts.first), "n");
    BytesCells(to, counts.second);
    BarCell(to, counts.second, most);
    to.append("</tr>\n");
  };
  // The map orders the years as text, which puts the empty one first. It is passed over here and
  // written after the others.
  for (const auto& [year, counts] : years) {
    if (!year.empty()) {
      row(year, counts);
    }
  }
  const auto undated = years.find("");
  if (undated != years.end()) {
    row("undated", undated->second);
  }
  to.append("</table>\n");
  More(to, shown, static_cast<std::int64_t>(years.size()), "years");
}

void AppendYears(Page& page) {
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> whole;
  // Adds up the rows of different shares: 10 files of 2019 in one and 5 in another become 15. The
  // order of the rows does not matter here.
  for (const YearBytes& year : page.Data.Years) {
    auto& counts = whole[year.Year];
    counts.first += year.Files;
    counts.second += year.Bytes;
  }
  page.Text.append("<section id=\"years\"><h2>Bytes by year of last modification</h2>\n");
  AppendYearTable(page.Text, whole);
  page.Text.append("<p class=\"note\">Each share's years are in its section below.</p></section>\n");
}

void AppendTypes(Page& page) {
  std::string& to = page.Text;
  const std::vector<ExtensionBytes>& all = page.Data.Extensions;
  to.append("<section id=\"types\"><h2>File types by volume</h2>\n<table>\n");
  Heads(to, {"Extension", "Files", "Bytes", "Size", ""});
  // The first extension is taken for the largest and sets the scale of the bars, so the query has
  // to give them by falling bytes.
  const std::int64_t most = all.empty() ? 0 : all.front().Bytes;
  ExtensionBytes rest;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i >= ExtensionsShown) {
      rest.Files += all[i].Files;
      rest.Bytes += all[i].Bytes;
      continue;
    }
    to.append("<tr>");
    Cell(to, all[i].Extension.empty() ? std::string("(none)") : Escaped(all[i].Extension, 64));
    Cell(to, Digits(all[i].Files), "n");
    BytesCells(to, all[i].Bytes);
    BarCell(to, all[i].Bytes, most);
    to.append("</tr>\n");
  }
  if (all.size() > ExtensionsShown) {
    to.append("<tr>");
    Cell(to, "the other " + Digits(static_cast<std::int64_t>(all.size() - ExtensionsShown)));
    Cell(to, Digits(rest.Files), "n");
    BytesCells(to, rest.Bytes);
    // Together the others may outweigh the largest single extension. With a most of 100 and a rest
    // of 250 the scale becomes 250, and the bar ends at 100 percent instead of 250.
    BarCell(to, rest.Bytes, std::max(most, rest.Bytes));
    to.append("</tr>\n");
  }
  to.append("</table></section>\n");
}

// A list of paths: its heading, its columns and one row per path, within its budget.
template <typename RowCells>
void AppendList(Page& page, const char* id, const char* title, std::initializer_list<std::string_view> heads,
                const std::vector<ListedPath>& rows, std::int64_t all, std::size_t budget, RowCells cells) {
  std::string& to = page.Text;
  const std::size_t start = to.size();
  to.append("<section id=\"").append(id).append("\"><h2>").append(title).append("</h2>\n");
  // An empty list gets neither a table nor a count, just the word None.
  if (rows.empty()) {
    to.append("<p class=\"note\">None.</p></section>\n");
    return;
  }
  to.append("<table>\n");
  Heads(to, heads);
  std::int64_t shown = 0;
  for (std::size_t i = 0; i < rows.size() && to.size() - start < budget; ++i, ++shown) {
    // The callback writes the row with its tr element, and gets the index for a row that needs an
    // id.
    cells(to, rows[i], i);
  }
  to.append("</table>\n");
  // The query is bounded, so there may be more in all than were read: with 500 rows read, 430
  // shown and 1200 in all, 770 are told as not shown. The larger number is taken, so the total is
  // at least the rows at hand.
  More(to, shown, std::max(all, static_cast<std::int64_t>(rows.size())), "paths");
  to.append("</section>\n");
}

void AppendLists(Page& page) {
  const ReportData& data = page.Data;
  // For lists that come without a count in all: their own length stands for it, and More then
  // tells only what the budget cut.
  const auto count = [](const std::vector<ListedPath>& rows) {
    return static_cast<std::int64_t>(rows.size());
  };
  AppendList(page, "largest-directories", "The largest directories",
             {"Directory", "Bytes", "Size", "Files", "Directories"}, data.LargestDirectories,
             count(data.LargestDirectories), ListBudget,
             [](std::string& to, const ListedPath& row, std::size_t i) {
               // The same number as in page.DirectoryRow, so the treemaps' links land on this row.
               to.append("<tr id=\"dir-").append(std::to_string(i)).append("\">");
               PathCell(to, row.Path);
               BytesCells(to, row.Bytes);
               Cell(to, Digits(row.Files), "n");
               Cell(to, Digits(row.Directories), "n");
               to.append("</tr>\n");
             });
  AppendList(page, "largest-files", "The largest files", {"File", "Bytes", "Size", "Modified (UTC)"},
             data.LargestFiles, count(data.LargestFiles), ListBudget,
             [](std::string& to, const ListedPath& row, std::size_t /*i*/) {
               to.append("<tr>");
               PathCell(to, row.Path);
               BytesCells(to, row.Bytes);
               Cell(to, Escaped(row.Note, 64), "t");
               to.append("</tr>\n");
             });
  AppendList(page, "long-paths", "Paths over 256 characters", {"Path", "Characters"}, data.LongPaths,
             data.LongPathCount, ListBudget, [](std::string& to, const ListedPath& row, std::size_t /*i*/) {
               to.append("<tr>");
               PathCell(to, row.Path);
               Cell(to, Digits(row.Length), "n");
               to.append("</tr>\n");
             });
  AppendList(page, "empty-directories", "Empty directories", {"Directory"}, data.EmptyDirectories,
             data.EmptyCount, EmptyBudget, [](std::string& to, const ListedPath& row, std::size_t /*i*/) {
               to.append("<tr>");
               PathCell(to, row.Path);
               to.append("</tr>\n");
             });
  AppendList(page, "unlisted", "Directories the client could not list", {"Directory", "Reason"},
             data.UnlistedDirectories, data.UnlistedCount, UnlistedBudget,
             [](std::string& to, const ListedPath& row, std::size_t /*i*/) {
               to.append("<tr>");
               PathCell(to, row.Path);
               Cell(to, Escaped(row.Note, 128));
               to.append("</tr>\n");
             });
}

// The change from the load before, signed; "" for the first.
std::string Change(std::int64_t now, std::int64_t before, bool first) {
  if (first) {
    return "";
  }
  const std::int64_t change = now - before;
  // Digits brings the minus itself: 120 after 150 gives -30, 150 after 120 gives +30, and no
  // change gives a plain 0.
  return (change > 0 ? "+" : "") + Digits(change);
}

// The loads [first, end) of one share, the last LoadsShown of them.
void AppendShareGrowth(std::string& to, const std::vector<LoadRow>& loads, std::size_t first,
                       std::size_t end) {
  to.append("<h3>");
  AppendEscaped(to, loads[first].Share, PathLimit);
  to.append("</h3>\n<table>\n");
  Heads(to, {"Loaded", "Listed", "Files", "Change", "Bytes", "Size", "Change", "Listing"});
  // With first 40 and end 190 there are 150 loads, and the rows start at 190 - 100 = 90.
  const std::size_t shown = end - first > LoadsShown ? end - LoadsShown : first;
  for (std::size_t n = shown; n < end; ++n) {
    const LoadRow& load = loads[n];
    // True for the share's first load, not for the first row shown: row 90 of that example is
    // still compared with load 89, which is not on the page.
    const bool none = n == first;
    to.append("<tr>");
    Cell(to, Escaped(load.LoadedUtc, 64), "t");
    Cell(to, Escaped(load.ListedUtc, 64), "t");
    Cell(to, Digits(load.Files), "n");
    Cell(to, Change(load.Files, none ? 0 : loads[n - 1].Files, none), "n");
    BytesCells(to, load.Bytes);
    Cell(to, Change(load.Bytes, none ? 0 : loads[n - 1].Bytes, none), "n");
    Cell(to, load.Complete ? "complete" : "<span class=\"gaps\">with gaps</span>");
    to.append("</tr>\n");
  }
  to.append("</table>\n");
  More(to, static_cast<std::int64_t>(end - shown), static_cast<std::int64_t>(end - first), "loads");
}

void AppendGrowth(Page& page) {
  std::string& to = page.Text;
  const std::size_t start = to.size();
  to.append("<section id=\"growth\"><h2>Growth</h2>\n");
  bool any = false;
  const std::vector<LoadRow>& loads = page.Data.Loads;
  // The budget is tested between shares, so a table once begun is written to its end. The loop
  // takes no step of its own here: i jumps to the end of each run.
  for (std::size_t i = 0; i < loads.size() && to.size() - start < GrowthBudget;) {
    std::size_t end = i;
    // A run is the loads of one share side by side, which needs them ordered by share, as
    // ReadReport leaves them.
    while (end < loads.size() && loads[end].Share == loads[i].Share) {
      ++end;
    }
    // A single load has nothing to be compared with, so its share gets no table.
    if (end - i > 1) {
      any = true;
      AppendShareGrowth(to, loads, i, end);
    }
    i = end;
  }
  if (!any) {
    to.append("<p class=\"note\">No share was loaded more than once.</p>\n");
  }
  to.append("</section>\n");
}

// A share's own treemap: the share, and its directories down to where they grow too
// small; a directory among the largest leads to its row.
void AppendShareMap(const Page& page, std::string& to, const ShareTotal& share) {
  // Empty for shares after the first ShareMaps, and for one where no directory reached the
  // threshold: the section then goes without a map.
  if (share.Map.empty()) {
    return;
  }
  Treemap map;
  TreemapNode root;
  root.Path = share.Share;
  root.Label = share.Share;
  root.Bytes = share.Bytes;
  root.Files = share.Files;
  root.Age = share.Age;
  map.Nodes.push_back(std::move(root));
  // The root's key, with the share as its own path, is what the top directories name as their
  // parent.
  std::unordered_map<std::string, std::size_t> nodes{{Key(share.Share, share.Share), 0}};
  AddDirectories(map, nodes, share.Map, [&](const DirectoryRow& row) {
    const auto listed = page.DirectoryRow.find(Key(row.Share, row.Path));
    // No link for a directory outside the largest: the share's section, where the estate's map
    // would lead, is the one this map stands in.
    return listed != page.DirectoryRow.end() ? "#dir-" + std::to_string(listed->second) : std::string();
  });
  const Rectangle area{0, 0, MapWidth, ShareMapHeight};
  LayOut(map, area);
  AppendTreemapSvg(to, map, area, MapLeastArea, ShareMapBudget, 0);
}

void AppendShareSection(const Page& page, std::string& to, const ShareTotal& share, std::size_t index,
                        const std::map<std::string, std::pair<std::int64_t, std::int64_t>>& years) {
  // The id that ShareLink points to, so both have to come from ShareAnchor with the same index.
  to.append("<section class=\"share\" id=\"").append(ShareAnchor(index)).append("\"><h2>");
  AppendEscaped(to, share.Share, PathLimit);
  to.append("</h2>\n<p>").append(ExactAndHuman(share.Bytes)).append(" in ").append(Digits(share.Files));
  to.append(" files and ").append(Digits(share.Directories)).append(" directories; ");
  to.append(Percent(share.Age[OverThreeYears], share.Bytes))
      .append(" of its bytes modified over three years ");
  to.append("before its listing; ").append(Digits(share.Unlisted)).append(" directories not listed; ");
  to.append(Listing(share)).append(".</p>\n");
  AppendShareMap(page, to, share);
  AppendYearTable(to, years);
  to.append("</section>\n");
}

// The shares' sections, as many as their budget holds, into page.Sections.
void MakeShareSections(Page& page) {
  std::string& to = page.Sections;
  const ReportData& data = page.Data;
  // All false at first: a share that the budget leaves out keeps that, and its links lead to the
  // table of shares.
  page.Sectioned.assign(data.Shares.size(), false);
  // One cursor for all shares, never set back: it runs through Data.Years once, which works
  // because years and shares are in the same order by share.
  std::size_t year = 0;
  std::int64_t shown = 0;
  for (std::size_t i = 0; i < data.Shares.size() && to.size() < SectionsBudget; ++i, ++shown) {
    const ShareTotal& share = data.Shares[i];
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> years;
    // Less or equal, so that years of a share not in Data.Shares are stepped over. With shares A
    // and C and years of A, B and C, the turn of C passes those of B; a test for equality alone
    // would stop there.
    for (; year < data.Years.size() && data.Years[year].Share <= share.Share; ++year) {
      if (data.Years[year].Share == share.Share) {
        years[data.Years[year].Year] = {data.Years[year].Files, data.Years[year].Bytes};
      }
    }
    page.Sectioned[i] = true;
    AppendShareSection(page, to, share, i, years);
  }
  More(to, shown, static_cast<std::int64_t>(data.Shares.size()), "share sections");
}

}  // namespace

std::string ReportPage(const ReportData& data, std::string_view database) {
  Page page{data, {}, {}, {}, {}, {}};
  page.Text.reserve(256 * KiB);
  for (std::size_t i = 0; i < data.Shares.size(); ++i) {
    page.ShareIndex.emplace(data.Shares[i].Share, i);
  }
  for (std::size_t i = 0; i < data.LargestDirectories.size(); ++i) {
    // On a repeated key emplace keeps the first, so links lead to the earlier row.
    page.DirectoryRow.emplace(Key(data.LargestDirectories[i].Share, data.LargestDirectories[i].Path), i);
  }
  // Needs the index of directories above, for the links in the shares' maps, and has to run before
  // AppendShares and AppendTreemap, which ask ShareLink.
  MakeShareSections(page);
  // From here on the order of the calls is the order on the page.
  AppendHead(page, database);
  AppendShares(page);
  AppendTreemap(page);
  AppendYears(page);
  AppendTypes(page);
  AppendLists(page);
  AppendGrowth(page);
  page.Text.append(page.Sections);
  page.Text.append("<footer id=\"end\"><p class=\"note\">Made by unclist-report from the inventory ");
  AppendEscaped(page.Text, database, PathLimit);
  page.Text.append(".</p></footer>\n</body></html>\n");
  return page.Text;
}

}  // namespace unclist
