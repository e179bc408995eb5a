#!/bin/sh
# A host built against an installed engine: the engine's component of the build is installed
# into a scratch folder, the README's example host is compiled there with what pkg-config says
# of tarvik32, and it runs a program with the installed definition and message files.
#   installhost.sh BUILD SOURCE [CFLAGS]
set -eu
build=$1 source=$2 cflags=${3:-}
dir=$(mktemp -d "${TMPDIR:-/tmp}/tvinstall.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cmake --install "$build" --component tarvik32 --prefix "$dir/usr" >/dev/null
PKG_CONFIG_PATH=$(dirname "$(find "$dir/usr" -name tarvik32.pc)")
export PKG_CONFIG_PATH
libdir=$(pkg-config --variable=libdir tarvik32)
for f in "$libdir/libtarvik32.so" "$libdir/libtarvik32.so.2" "$(pkg-config --variable=includedir tarvik32)/tarvik32.h" \
         "$(pkg-config --variable=definitions tarvik32)" "$(pkg-config --variable=messages tarvik32)"; do
  [ -e "$f" ] || { echo "not installed: $f"; exit 1; }
done
# shellcheck disable=SC2046,SC2086
cc -std=c99 -pedantic -Werror $cflags -o "$dir/tvhost" "$source/demo/tvhost.c" \
   $(pkg-config --cflags --libs tarvik32) -Wl,-rpath,"$libdir"
printf "? 'Hello'\n? STR(20.5)\n? CMONTH(CTOD('03/15/99'))\nX = 1 + 'A'\n? 'not here'\n" >"$dir/hello.prg"
set +e
(cd "$dir" && ./tvhost "$(pkg-config --variable=definitions tarvik32)" \
   "$(pkg-config --variable=messages tarvik32)" hello.prg >out 2>err)
rc=$?
set -e
# 三月 and 加減運算型態不符 in Big5
printf 'Hello\n20.5\n\244T\244\353\n' >"$dir/want"
printf 'ERROR 90 \245[\264\356\271B\272\342\253\254\272A\244\243\262\305: 1,A at ' >"$dir/wanterr"
if ! cmp -s "$dir/out" "$dir/want" || [ "$rc" != 1 ] || ! head -c "$(wc -c <"$dir/wanterr")" "$dir/err" | cmp -s - "$dir/wanterr"; then
  echo "exit code $rc"; echo "stdout:"; od -c "$dir/out"; echo "stderr:"; od -c "$dir/err"
  exit 1
fi
echo "installed host ran"
