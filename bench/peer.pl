#!/usr/bin/perl
# The listing conversion as a short Perl program: the yardstick for a script.
#
#   perl peer.pl [--flush] < listing > records
#
# --flush turns on autoflush, one write per record (the converter's streaming contract);
# otherwise Perl buffers its output. Follows the converter on well-formed listings: LF
# or CR LF line ends, headers verbatim, dot entries and lines of 28 bytes or fewer passed
# over, the entry text split from the right into name, attribute word and size.
use strict;
use warnings;

$| = 1 if @ARGV && $ARGV[0] eq '--flush';
binmode STDIN;
binmode STDOUT;
my ($share, $dir) = ('', '');
while (my $line = <STDIN>) {
    chomp $line;
    chop $line if substr($line, -1) eq "\r";
    my $n = length $line;
    if ($n > 2 && substr($line, 0, 2) eq '\\\\') { ($share, $dir) = ($line, ''); next }
    if ($n > 1 && substr($line, 0, 1) eq '\\') { $dir = $line; next }
    next if $n > 5 && substr($line, 0, 5) eq '  .. ';
    next if $n > 4 && substr($line, 0, 4) eq '  . ';
    next if $n <= 28;
    my ($name, $attr, $size) =
        substr($line, 2, $n - 28) =~ /\A(.*?) +([^ ]+) +([0-9]+)\z/s or next;
    next if index($attr, 'D') >= 0;
    print $share, $dir, '\\', $name, '|', $size, "\n";
}
