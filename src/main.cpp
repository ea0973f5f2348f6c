// unclist: reads a share listing on standard input and writes one record per file,
// "<UNC path>|<size>", on standard output.

#include "conversion/listing_converter.h"
#include "runtime/stack_trace.h"
#include "runtime/standard_streams.h"
#include "runtime/termination.h"

int main() {
  unclist::RecordOutermostFrame(__builtin_frame_address(0));
  unclist::InstallFaultHandler();
  unclist::PrepareStandardStreams();
  unclist::ListingConverter();
  return 0;
}
