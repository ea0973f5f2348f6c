// The report's page: one HTML file that holds everything it shows (its style inline, the
// treemap as inline SVG, no script), whose policy lets it load nothing from anywhere, and
// which prints on A4 landscape.
//
// Its parts: the head table of the shares, the treemap, bytes by year for the whole,
// file types by volume, the largest directories and files, long paths, empty
// directories, the directories the client could not list, the growth of shares loaded
// more than once, and a section per share (its numbers, its own treemap and its years),
// which the estate's treemap links to. Each part has a budget of bytes: a part past it ends with
// how many rows it leaves out, so that the page stays under PageBound whatever the
// database holds; the totals are always whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "report/report_data.h"

namespace unclist {

constexpr std::size_t PageBound = std::size_t{4} * 1024 * 1024;

// The page of data, read from the database named database.
std::string ReportPage(const ReportData& data, std::string_view database);

}  // namespace unclist
