# bench/report.awk: the side-by-side tables and the targets, in markdown, from the rounds
# that bench/run recorded.
#
#   awk -v names="unclist floor ..." -v rounds=N -f report.awk results
#
# Every line of results is one run:
#
#   round mode contender status wall_s user_s sys_s rss_kib bytes ok
#
# where ok is 1 for a run that ended with its expected status (0, or unclist-clean's on the
# listing) and wrote the expected number of bytes.
# Figures are medians over the rounds a contender ran well, with the spread (least and
# greatest) beside them. A ratio to the floor is paired: it is taken within each round,
# from the two runs of that round, and then summarised over the rounds in which both ran
# well. A target is MET only when the whole spread lies on its side, MISS only when the
# whole spread lies on the other side, and within noise otherwise.

function sortvalues(v, n,    i, j, t) {
  for (i = 2; i <= n; i++) {
    t = v[i]
    for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]
    v[j + 1] = t
  }
}

# Sets Median, Least and Greatest of v[1..n], n >= 1.
function summarise(v, n) {
  sortvalues(v, n)
  Median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  Least = v[1]
  Greatest = v[n]
}

function spread(digits,    f) {
  f = "%." digits "f"
  return sprintf(f " (" f "–" f ")", Median, Least, Greatest)
}

# Collects into Values the per-round ratio a / b of one column over the rounds in which
# both contenders ran well; returns how many there are.
function paired(a, b, mode, column,    r, n) {
  n = 0
  for (r = 1; r <= rounds; r++)
    if (((a, mode, r) in good) && ((b, mode, r) in good) && figure[b, mode, r, column] > 0)
      Values[++n] = figure[a, mode, r, column] / figure[b, mode, r, column]
  return n
}

# The verdict for "at most limit" (want = "max") or "at least limit" (want = "min") on
# the spread just summarised from n rounds, of which it takes at least fewest.
function verdict(n, want, limit, fewest) {
  if (n < fewest) return sprintf("too few rounds for a verdict (%d of at least %d)", n, fewest)
  if (want == "max") return Greatest <= limit ? "MET" : (Least > limit ? "MISS" : "within noise")
  return Least >= limit ? "MET" : (Greatest < limit ? "MISS" : "within noise")
}

{
  mode = $2; name = $3
  runs[name, mode]++
  if ($10 == 1) {
    good[name, mode, $1] = 1
    count[name, mode]++
    for (c = 5; c <= 8; c++) {
      figure[name, mode, $1, c] = $c
      column[name, mode, c, count[name, mode]] = $c
    }
  } else {
    failed[name, mode] = failed[name, mode] sprintf("%sround %d: status %s, %s bytes", \
      failed[name, mode] == "" ? "" : "; ", $1, $4, $9)
  }
}

END {
  # Wall times swing with the machine's load: a verdict on them takes 11 good rounds.
  WallRounds = 11
  k = split(names, contender, " ")
  split("file pipe", modes, " ")
  heading["file"] = "Output to a file"
  heading["pipe"] = "Output into a pipe, drained by the measuring launcher"
  for (m = 1; m <= 2; m++) {
    mode = modes[m]
    print ""
    print heading[mode] ", median (least–greatest) of the rounds; ratios to the floor paired within each round:"
    print ""
    print "| contender | wall s | user s | sys s | RSS MiB | wall ÷ floor | user ÷ floor | wall ÷ replay | rounds |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|---|"
    for (i = 1; i <= k; i++) {
      name = contender[i]
      n = count[name, mode] + 0
      line = "| " name
      if (n == 0) {
        line = line " | - | - | - | - | - | - | -"
      } else {
        for (c = 5; c <= 7; c++) {
          for (j = 1; j <= n; j++) Values[j] = column[name, mode, c, j]
          summarise(Values, n)
          line = line " | " spread(3)
        }
        for (j = 1; j <= n; j++) Values[j] = column[name, mode, 8, j] / 1024
        summarise(Values, n)
        line = line " | " sprintf("%.2f", Median)
        for (c = 5; c <= 6; c++) {
          if (name == "floor") { line = line " | 1"; continue }
          p = paired(name, "floor", mode, c)
          if (p == 0) { line = line " | -"; continue }
          summarise(Values, p)
          line = line " | " spread(2)
        }
        if (name == "replay") line = line " | 1"
        else if ((p = paired(name, "replay", mode, 5)) == 0) line = line " | -"
        else { summarise(Values, p); line = line " | " spread(2) }
      }
      line = line sprintf(" | %d of %d", n, runs[name, mode])
      if (failed[name, mode] != "") line = line "; failed: " failed[name, mode]
      print line " |"
    }
  }

  # What the conversion costs beyond its own system calls: unclist against the replay of
  # the very reads and writes it made, both made with the system-call instruction.
  if (("replay", "file") in count || ("replay", "pipe") in count) {
    print ""
    print "unclist against the replay of its own calls, paired within each round:"
    print ""
    print "| output | unclist's wall ÷ the replay's: median (least–greatest) | rounds |"
    print "|---|---|---|"
    for (m = 1; m <= 2; m++) {
      mode = modes[m]
      n = paired("unclist", "replay", mode, 5)
      if (n == 0) { printf "| to a %s | - | 0 |\n", mode; continue }
      summarise(Values, n)
      printf "| to a %s | %s × | %d |\n", mode, spread(2), n
    }
  }

  print ""
  print "Targets. Each is judged on the per-round figures: MET when every round meets it, MISS"
  print "when none does, within noise when the rounds fall on both sides; a wall time target takes"
  print "at least " WallRounds " good rounds for a verdict."
  print ""
  print "| target | measured: median (least–greatest) | verdict |"
  print "|---|---|---|"
  for (m = 1; m <= 2; m++) {
    mode = modes[m]
    n = paired("unclist", "floor", mode, 5)
    if (n > 0) {
      summarise(Values, n)
      printf "| to a %s: wall at most 1.05 × the floor | %s × | %s |\n", mode, spread(2), verdict(n, "max", 1.05, WallRounds)
    }
    # unclist-clean, the stage in front of unclist, beside it on the same listing.
    n = paired("unclist-clean", "unclist", mode, 5)
    if (n > 0) {
      summarise(Values, n)
      printf "| to a %s: unclist-clean's wall at most 0.3 × unclist's | %s × | %s |\n", mode, spread(2), verdict(n, "max", 0.3)
    }
    split("mawk-flush:6 perl-flush:6 iostreams-flush:1.2", peers, " ")
    for (p = 1; p <= 3; p++) {
      split(peers[p], q, ":")
      n = paired(q[1], "unclist", mode, 5)
      if (n == 0) continue
      summarise(Values, n)
      text = spread(2)
      result = verdict(n, "min", q[2], WallRounds)
      f = paired(q[1], "floor", mode, 5)
      if (f > 0) {
        summarise(Values, f)
        text = text sprintf("; the floor itself: %.2f ×", Median)
      }
      printf "| to a %s: at least %s × faster than %s | %s | %s |\n", mode, q[2], q[1], text, result
    }
    n = count["unclist", mode] + 0
    if (n > 0) {
      for (j = 1; j <= n; j++) Values[j] = column["unclist", mode, 8, j] / 1024
      summarise(Values, n)
      printf "| to a %s: peak RSS at most 2 MiB | %s MiB | %s |\n", mode, spread(2), verdict(n, "max", 2, 3)
    }
  }
}
