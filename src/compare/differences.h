// unclist-compare's differences, held in an unnamed temporary file in $TMPDIR until the
// whole comparison held, then copied to standard output: a command that fails writes
// nothing there. The file is gone with the command however it ends.
#pragma once

#include "command/output_buffer.h"

namespace unclist {

// Opens the file; ends the command when it cannot.
int OpenDifferences();

// Writes what out holds into the file; ends the command when it cannot.
void FlushDifferences(OutputBuffer& out);

// Copies the file to standard output. A reader that went away raises SIGPIPE, which
// ends the command as it ends any other (status 141, no message).
void WriteDifferences(int descriptor);

}  // namespace unclist
