// report_queries: writes unclist-report's queries as a script for the sqlite3 shell, for
// bench/report, which runs them beside the report itself.
//
//   report_queries WHOLE-BYTES SHARE > queries.sql
//
// The queries are the report's own text (src/report/report_queries.cpp, compiled in),
// with the parameters the report binds for every share bound by the shell's
// .parameter: $1 and $2 the empty scope, $3 the fewest bytes the treemap draws (of
// WHOLE-BYTES, the bytes of every share), $4 the treemap's depth and $5 its rows; then the
// query of SHARE's own treemap,
// the parameters bound as the report binds them for a database of that one share. Their
// output goes to the shell's standard output.

#include "report/report_queries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/report_data.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: report_queries WHOLE-BYTES SHARE\n", stderr);
    return 2;
  }
  const long long least =
      std::max(1LL, std::atoll(argv[1]) / static_cast<long long>(unclist::TreemapFraction));
  using namespace unclist;
  std::printf(".parameter init\n.parameter set $1 \"''\"\n.parameter set $2 \"''\"\n");
  std::printf(".parameter set $3 %lld\n.parameter set $4 %lld\n.parameter set $5 %lld\n", least,
              static_cast<long long>(TreemapDepth), static_cast<long long>(TreemapRows));
  const char* const queries[] = {EntriesColumns,
                                 DirectoriesColumns,
                                 ListingsColumns,
                                 ShareTotals,
                                 TreemapDirectories,
                                 BytesByYear,
                                 BytesByExtension,
                                 LargestFiles,
                                 LargestDirectories,
                                 LongPaths,
                                 EmptyDirectories,
                                 UnlistedDirectories,
                                 Loads};
  for (const char* query : queries) {
    std::printf("%s;\n", query);
  }
  std::string share = argv[2];
  for (std::size_t at = 0; (at = share.find('\'', at)) != std::string::npos; at += 2) {
    share.insert(at, 1, '\'');
  }
  std::printf(".parameter clear\n.parameter set $1 \"'%s'\"\n.parameter set $2 %lld\n", share.c_str(), least);
  std::printf(".parameter set $3 %lld\n.parameter set $4 %lld\n%s;\n", static_cast<long long>(TreemapDepth),
              static_cast<long long>(ShareMapRows), ShareDirectories);
  return 0;
}
