#!/usr/bin/env bash
# scripts/first-app.sh --second in one edition into a fresh folder, then its work checked from
# outside.
#   run.sh EDITION WORKDIR BINDIR
set -u
edition=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
KESTRA_BIN=$3 bash "$here/../../../scripts/first-app.sh" --second --edition "$edition" "$work" || exit 1
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c "import dbf" 2>/dev/null || { echo "python3-dbf is not installed (scripts/setup.sh installs it)"; exit 1; }
# The items' browse of each order, as the form's I opens it: its rows dumped (exit code 3).
for walk in "A001:O I" "B002:O N I"; do
  (cd "$work" && KST_UI=headless KST_KEYS="${walk#*:}" KST_SCREENDUMP="$work/items-${walk%%:*}.txt" \
     timeout -k 5 120 "$3/kestra-$edition" U >/dev/null 2>&1)
  rc=$?
  [ $rc -eq 3 ] || { echo "keys ${walk#*:}: exit code $rc, not 3"; exit 1; }
done
"$python" "$here/check.py" "$work" "$edition" || exit 1
echo "the second application's tables, items' browses and report hold what was typed"
