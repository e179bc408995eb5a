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
exec "$python" "$here/check.py" "$work" "$edition"
