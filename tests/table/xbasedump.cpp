// Test helper: runs outside programs (Perl's XBase module, python3-dbf) on table files and
// parses the XBase dump.
#include "tests/table/xbasedump.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Perl prints the table as tab-separated lines tagged ERR, N, F and R, which are parsed back into
// one XBDUMP. Field names and record bytes travel as hex, so tabs, newlines and NULs in them
// cannot break the lines. A failed open still exits 0 and arrives as an ERR line.
const char* const SCRIPT =
    "my $t = XBase->new(name => $ARGV[0], ignorememo => 1);"
    "if (!$t) { my $e = XBase->errstr; $e =~ s/\\s+/ /g; print \"ERR\\t$e\\n\"; exit 0; }"
    "print \"N\\t\", $t->last_record + 1, \"\\n\";"
    "my @n = $t->field_names; my @ty = $t->field_types;"
    "my @l = $t->field_lengths; my @d = $t->field_decimals;"
    "for my $i (0..$#n) { print \"F\\t\", unpack(\"H*\", $n[$i]), \"\\t$ty[$i]\\t$l[$i]\\t$d[$i]\\n\"; }"
    "for my $i (0..$t->last_record) { my $r = $t->read_record($i);"
    " print \"R\\t\", (defined $r ? unpack(\"H*\", $r) : \"-\"), \"\\n\"; }";

std::string unhex(const std::string& h) {
  std::string out;
  // Two digits make one byte: "4e41" gives "NA"; an odd last digit is dropped.
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

bool xbaseavailable() {
  static int ok = -1;
  // -1 means not yet asked; the kept 0 or 1 saves starting perl again.
  if (ok < 0) ok = std::system("perl -MXBase -e 1 >/dev/null 2>&1") == 0;
  return ok == 1;
}

XBDUMP xbasedump(const std::string& path) {
  XBDUMP d;
  std::string cmd = "perl -MXBase -e " + shellquote(SCRIPT) + " " + shellquote(path) + " 2>/dev/null";
  bool started = false;
  std::string out = runoutput(cmd, &started);
  if (!started) {
    d.refused = true;
    d.error = "popen";
    return d;
  }
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string tag, a, b, c, e;
    std::getline(cells, tag, '\t');
    if (tag == "ERR") {
      d.refused = true;
      std::getline(cells, d.error);
    } else if (tag == "N") {
      std::getline(cells, a);
      d.count = std::stoi(a);
    } else if (tag == "F") {
      std::getline(cells, a, '\t');
      std::getline(cells, b, '\t');
      std::getline(cells, c, '\t');
      std::getline(cells, e);
      d.fields.push_back({unhex(a), b.empty() ? ' ' : b[0], std::stoi(c), std::stoi(e)});
    } else if (tag == "R") {
      std::getline(cells, a);
      // An undefined record keeps its place as an empty string, so records[i] stays record i + 1.
      d.records.push_back(a == "-" ? std::string() : unhex(a));
    }
  }
  // With stderr discarded, a perl that dies early shows only as empty output; an empty table still
  // prints its N line.
  if (!d.refused && d.fields.empty() && d.count == 0 && out.empty()) {
    d.refused = true;
    d.error = "no output";
  }
  return d;
}
