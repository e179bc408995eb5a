#!/usr/bin/env bash
# Builds KESTRA and starts it on the demo catalogue.
#
#   bash scripts/kestra.sh [--edition cdx|mdx|mtx] [--headless | --offscreen]
#
# Default: a desktop window (needs a display). --headless: no window system at all; the keys of
# KST_KEYS (default "k <ENTER> <DOWN> <ENTER> <ESC>": seek K, browse the customers, pick the
# second, then end) are typed and the screen is printed as text.
# --offscreen: Qt without a display; the keys are replayed from a key macro file and the screen
# is saved as <build>/kestra-demo.png. The build goes to build-kestra (no sanitizers), or to the
# build folder KST_BUILD names; KST_JOBS sets the number of compile jobs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${KST_BUILD:-$root/build-kestra}"
edition=cdx
mode=window
while [ $# -gt 0 ]; do
  case "$1" in
    --edition) edition=${2,,}; shift ;;
    --headless) mode=headless ;;
    --offscreen) mode=offscreen ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "kestra.sh: unknown option $1" >&2; exit 64 ;;
  esac
  shift
done
case "$edition" in cdx|mdx|mtx) ;; *) echo "kestra.sh: no edition $edition" >&2; exit 64 ;; esac
if [ "$mode" = window ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "kestra.sh: no display; use --headless or --offscreen" >&2
  exit 1
fi

bash "$root/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKST_BENCH=OFF >/dev/null
fi
targets=(kestra-$edition kestra-demo)
cmake --build "$build" -j"${KST_JOBS:-$(nproc)}" --target "${targets[@]}"

# A fresh copy of the demo catalogue each time: the first start builds its index.
run="$build/demo-run/$edition"
rm -rf "$run"
mkdir -p "$(dirname "$run")"
cp -r "$build/demo/$edition" "$run"
cd "$run"
program="$build/apps/kestra-$edition"
# The outside libraries (chart plug-in, mail, imaging) are built with the program, which finds
# them in the build's lib/ folder.

case "$mode" in
  window)
    exec "$program" U ;;
  headless)
    export KST_UI=headless KST_KEYS="${KST_KEYS:-k <ENTER> <DOWN> <ENTER> <ESC>}" KST_SCREENDUMP="$run/screen.txt"
    "$program" U
    cat "$run/screen.txt" ;;
  offscreen)
    # k, then Esc, as key macro records
    printf '\000k\000\033' > keys.mac
    export QT_QPA_PLATFORM=offscreen KST_SCREENSHOT="$build/kestra-demo.png"
    "$program" U AR:keys.mac,0.5
    echo "screen saved as $KST_SCREENSHOT" ;;
esac
