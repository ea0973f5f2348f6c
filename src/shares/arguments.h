// unclist-shares' arguments: what the command line and LIST_SHARE ask for, every one
// checked before anything is started or written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.h"

namespace unclist {

// The options unclist-shares takes, for StartCommand.
inline constexpr std::string_view JobsOption = "-j";
inline constexpr std::string_view KeepListingsOption = "--keep-listings";
inline constexpr std::string_view SharesFromOption = "--shares-from";
inline constexpr std::string_view SummaryOption = "--summary";
inline constexpr std::string_view SqliteOption = "--sqlite";
inline constexpr std::string_view PostgresOption = "--postgres";
inline constexpr std::string_view CsvOption = "--csv";
inline constexpr std::string_view ResumeOption = "--resume";
inline constexpr std::string_view ShareTimeoutOption = "--share-timeout";
inline constexpr std::string_view StallTimeoutOption = "--stall-timeout";
inline constexpr std::string_view RetriesOption = "--retries";
inline constexpr OptionDefinition SharesOptions[] = {
    {JobsOption, OptionValue::Required},         {KeepListingsOption, OptionValue::Required},
    {SharesFromOption, OptionValue::Required},   {SummaryOption, OptionValue::Required},
    {SqliteOption, OptionValue::Required},       {CsvOption, OptionValue::Required},
    {ResumeOption, OptionValue::None},           {ShareTimeoutOption, OptionValue::Required},
    {StallTimeoutOption, OptionValue::Required}, {RetriesOption, OptionValue::Required},
    {PostgresOption, OptionValue::Required}};

struct SharesArguments {
  std::size_t Jobs = 1;             // shares listed at once
  std::string Records;              // the file the records go to
  std::vector<std::string> Roots;   // the share roots, in the order the records take
  std::string SharesFrom;           // --shares-from FILE ("-": standard input), or empty
  std::string Summary;              // --summary FILE, or empty
  std::string KeepDirectory;        // --keep-listings DIR, or empty
  std::string Database;             // --sqlite DB or --postgres CONNINFO, or empty
  std::string_view DatabaseOption;  // --sqlite or --postgres, with Database
  std::string CsvDirectory;         // --csv DIR, or empty
  bool Resume = false;              // --resume: kept whole listings converted, not listed
  long ShareTimeout = 0;            // --share-timeout, in milliseconds; 0: none
  long StallTimeout = 0;            // --stall-timeout, in milliseconds; 0: none
  unsigned Retries = 0;             // --retries N: a failed share listed again up to N times
  std::vector<std::string> Client;  // LIST_SHARE split into words; [0] is the program's path
  std::string ClientName;           // LIST_SHARE's first word, as given
  std::string Converter;            // the path of unclist
  std::string Inventory;            // the path of unclist-inventory, with --sqlite or --csv
};

// Checks the command line StartCommand parsed, reads the roots of --shares-from and the
// environment; on any fault names it and exits with status 2 (a usage error) before
// anything was started. The roots are the operands' then the file's, each checked as a
// share root, and no two of them the same share (SameShareRoot: the server compares the
// names without the case of ASCII letters).
SharesArguments ParseSharesArguments(const CommandLine& line);

// The name under which --keep-listings keeps the client's output for root: the server
// and the share, joined by a comma, each byte other than a letter, a digit, '.', '_' or
// '-' (and a '.' that begins the name) written as %XX, then ".client".
std::string KeptListingName(const std::string& root);

// The name under which --keep-listings keeps the client's standard error for root:
// KeptListingName's, ending ".err" in place of ".client".
std::string KeptErrorsName(const std::string& root);

// The name under which --csv writes the inventory of root: KeptListingName's, ending
// ".csv" in place of ".client".
std::string InventoryCsvName(const std::string& root);
// The name under which --keep-listings keeps the share's outcome: ".outcome" in place of
// ".client".
std::string KeptOutcomeName(const std::string& root);

// A DURATION of --share-timeout or --stall-timeout in milliseconds: a whole number of
// seconds, or one followed by s, m or h (90s, 5m, 2h); 0 when it is not one (or is 0).
long ParseDuration(std::string_view text);

}  // namespace unclist
