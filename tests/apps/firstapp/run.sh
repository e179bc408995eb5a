#!/usr/bin/env bash
# scripts/first-app.sh in one edition into a fresh folder, then its work checked from outside.
#   run.sh EDITION WORKDIR BINDIR
set -u
edition=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
KESTRA_BIN=$3 bash "$here/../../../scripts/first-app.sh" --edition "$edition" "$work" || exit 1
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c "import dbf" 2>/dev/null || { echo "python3-dbf is not installed (scripts/setup.sh installs it)"; exit 1; }
"$python" "$here/check.py" "$work" "$edition" || exit 1
# The tag CODE walks A001 B002 C003: the form opens on the first customer of the order, N goes
# on to the next (the keys end in the form: its rows are dumped, exit code 3).
for walk in "A001:F" "B002:F N" "C003:F N N"; do
  (cd "$work" && KST_UI=headless KST_KEYS="${walk#*:}" KST_SCREENDUMP="$work/walk.txt" \
     timeout -k 5 120 "$3/kestra-$edition" U >/dev/null 2>&1)
  rc=$?
  shown=$(grep -o '代碼: *[A-Z0-9]*' "$work/walk.txt" | head -1 | sed 's/.* //; s/.*://')
  [ $rc -eq 3 ] && [ "$shown" = "${walk%%:*}" ] ||
    { echo "keys ${walk#*:}: the form shows '$shown' (exit code $rc), not ${walk%%:*}"; exit 1; }
done
echo "the tag CODE walks A001 B002 C003"
# The customers' browse takes changes (its switches 1111): B, the first customer's name typed
# over in its cell, Enter keeps it, Esc back and out; python3-dbf reads the new name.
(cd "$work" && KST_UI=headless KST_KEYS="B <RIGHT> 王大明 <ENTER> <ESC> <ESC>" KST_SCREENDUMP="$work/browse.txt" \
   timeout -k 5 120 "$3/kestra-$edition" U >/dev/null 2>&1)
rc=$?
names=$("$python" -c "import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp950'); t.open()
print(' '.join(r.name.strip() for r in t if not dbf.is_deleted(r)))" "$work/CUST.DBF")
[ $rc -eq 0 ] && [ "$names" = "王大明 陳大華 林美玲" ] && [ ! -e "$work/ERROR.LOG" ] ||
  { echo "the customers' browse did not take a changed name: '$names' (exit code $rc)"; exit 1; }
echo "the customers' browse takes a changed name"
