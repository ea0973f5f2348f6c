// unclist-shares --resume: a share's outcome kept beside its kept listing (--keep-listings
// DIR, as SERVER,SHARE.outcome), and the check that a kept listing is whole enough to be
// converted again instead of listed: its outcome says complete, with gaps or without, and
// the listing itself, read again through the front end, says the same, to the count.
#pragma once

#include <cstdint>
#include <string>

namespace unclist {

// What a share's outcome file says: one "NAME: VALUE" line each.
struct KeptOutcome {
  std::string Outcome;           // "complete", "complete with gaps" or "failed"
  std::uint64_t Files = 0;       // files listed
  std::uint64_t Records = 0;     // records unclist wrote
  std::string Bytes = "0";       // their sizes, added
  std::uint64_t NotListed = 0;   // directories the client could not list
  std::uint64_t PassedOver = 0;  // files unclist passes over
  std::uint64_t Flagged = 0;     // lines flagged
  std::string Client;            // the client's status: a number, or "signal N"
};

// The outcome file's text.
std::string KeptOutcomeText(const KeptOutcome& outcome);

// Whether the listing kept at listingPath for root, with its outcome at outcomePath, is
// to be converted rather than listed again: the outcome reads back, says complete or
// complete with gaps, and the listing, checked again (silently), is clean, ends as the
// client ends a whole listing (its closing summary line, or for one with gaps the end the
// client gives it), and holds what the outcome counts. outcome is what the file says.
bool KeptListingWhole(const std::string& root, const std::string& listingPath, const std::string& outcomePath,
                      KeptOutcome& outcome);

}  // namespace unclist
