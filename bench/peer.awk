# The listing conversion as an awk one-screen program: the yardstick for a script.
#
#   mawk -f peer.awk [-v flush=1] < listing > records
#
# flush=1 flushes after every record (one write per record, the converter's streaming
# contract); otherwise awk buffers its output. Follows the converter on well-formed
# listings: LF or CR LF line ends, headers verbatim, dot entries and lines of 28 bytes or
# fewer passed over, the entry text split from the right into name, attribute and size.
{
    sub(/\r$/, "")
    n = length($0)
    if (n > 2 && substr($0, 1, 2) == "\\\\") { share = $0; dir = ""; next }
    if (n > 1 && substr($0, 1, 1) == "\\") { dir = $0; next }
    if (n > 5 && substr($0, 1, 5) == "  .. ") next
    if (n > 4 && substr($0, 1, 4) == "  . ") next
    if (n <= 28) next
    t = substr($0, 3, n - 28)
    if (!match(t, / +[^ ]+ +[0-9]+$/)) next
    tail = substr(t, RSTART)
    split(tail, f, " ")
    if (index(f[1], "D")) next
    print share dir "\\" substr(t, 1, RSTART - 1) "|" f[2]
    if (flush) fflush()
}
