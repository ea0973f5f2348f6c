// unclist: reads a share listing on standard input and writes one record per file,
// "<UNC path>|<size>", on standard output.

#include "conversion/listing_converter.h"
#include "runtime/standard_streams.h"
#include "runtime/termination.h"
#include "runtime/text.h"

int main() {
  unclist::RecordOutermostFrame(__builtin_frame_address(0));
  unclist::InstallFaultHandler();
  unclist::PrepareStringStorage();
  unclist::PrepareStandardStreams();
  unclist::ListingConverter();
  return 0;
}
