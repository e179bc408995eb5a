#!/usr/bin/env bash
# A developer's first application, made headless in an empty folder through the generator by
# keys alone (README, "Your first application"): kstmkcat only makes the empty catalogue; every
# step is one run of KESTRA with KST_UI=headless and KST_KEYS, its last screen kept as
# DIR/step-<name>.txt. The programs come from KESTRA_BIN when it is set, else from the build of
# scripts/kestra.sh (build-kestra/apps).
#
#   scripts/first-app.sh [--edition cdx|mdx|mtx] DIR
#
# Exit code 0 when every step ended cleanly with nothing in ERROR.LOG; 1 with the failing step
# named on stderr; 2 for a wrong call.
set -uo pipefail

edition=cdx
dir=
while [ $# -gt 0 ]; do
  case "$1" in
    --edition) edition=${2:-}; shift 2 ;;
    -*) echo "usage: first-app.sh [--edition cdx|mdx|mtx] DIR" >&2; exit 2 ;;
    *) dir=$1; shift ;;
  esac
done
case "$edition" in cdx|mdx|mtx) ;; *) echo "first-app.sh: no edition $edition" >&2; exit 2 ;; esac
[ -n "$dir" ] || { echo "usage: first-app.sh [--edition cdx|mdx|mtx] DIR" >&2; exit 2; }
mkdir -p "$dir" && dir=$(cd "$dir" && pwd) || exit 2
[ -z "$(ls -A "$dir")" ] || { echo "first-app.sh: $dir is not empty" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KESTRA_BIN:-$root/build-kestra/apps}
kestra=$bin/kestra-$edition
[ -x "$kestra" ] && [ -x "$bin/kstmkcat" ] || { echo "first-app.sh: no programs in $bin" >&2; exit 2; }

"$bin/kstmkcat" -o "$dir" -e "${edition^^}" || exit 1

# One run of KESTRA in DIR: the step's name, the start switch, the keys. A generator session
# ends as a developer leaves it: Esc back to the main menu and out of the generator, any key for
# the (still empty) main program, Y to the exit question.
step() {
  local name=$1 switch=$2 keys=$3
  (cd "$dir" && KST_UI=headless KST_KEYS="$keys" KST_SCREENDUMP="$dir/step-$name.txt" \
     timeout -k 5 300 "$kestra" $switch 2>"$dir/step-$name.err")
  local rc=$?
  if [ $rc -ne 0 ] || [ -e "$dir/ERROR.LOG" ]; then
    echo "first-app.sh: step $name failed (exit code $rc); its screen: $dir/step-$name.txt" >&2
    exit 1
  fi
  echo "step $name: done"
}
leave="<ESC> <ESC> <ESC> <ESC> Y"

# The table CUST: its definition added by name, the field list typed cell by cell (Enter goes on
# to the next cell, Down to a new row), saved with Ctrl+W (the table made: two questions), the
# tag CODE, the index built.
step table G "D <INS> CUST <ENTER> <ENTER> \
F CODE <ENTER> C <ENTER> 6 <ENTER> 0 <ENTER> 代碼 <DOWN> \
NAME <ENTER> C <ENTER> 20 <ENTER> 0 <ENTER> 名稱 <DOWN> \
AMOUNT <ENTER> N <ENTER> 10 <ENTER> 2 <ENTER> 金額 <DOWN> \
SINCE <ENTER> D <ENTER> 8 <ENTER> 0 <ENTER> 日期 <CTRL-W> Y Y \
X CODE <ENTER> CODE <CTRL-W> I Y $leave"

# The application's settings program opens the table in its order for every start (and for
# the designers of its screens and browses).
step sysvar G "P <DOWN> <ENTER> E <CTRL-N> USE <SPACE> CUST <SPACE> ORDER <SPACE> CODE <CTRL-W> $leave"

# The form SCR.CUST: added by name (no template), its layout taken over from the table's fields,
# saved.
step form G "S <INS> CUST <ENTER> <ESC> <ENTER> D CUST <ENTER> <CTRL-W> $leave"

echo "first-app.sh: the application is in $dir"
