#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (build-fuzz, or $KST_FUZZ_BUILD) and runs each one
# from its seeds: the files in fuzz/corpus/<target>/, the outside fixtures of the matching kind
# (../shared/fixtures, or $KST_FIXTURES), the repository's data and test files and the files
# fuzz_mkseeds writes.
#   scripts/fuzz.sh [-t SECONDS] [-n RUNS] [-s SEED] [TARGET...]   (default: -t 25, every target;
#   with both, each target stops at whichever comes first; a seed makes a run by count repeatable)
# Prints runs, seconds and the outcome per target; exits 1 when any target found a fault (the
# input is kept as $build/artifacts/<target>-crash-..., -leak-..., -timeout-...).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

limit=()
while [ $# -ge 2 ]; do
  case $1 in
    -t) limit+=(-max_total_time="$2"); shift 2 ;;
    -n) limit+=(-runs="$2"); shift 2 ;;
    -s) limit+=(-seed="$2"); shift 2 ;;
    *) break ;;
  esac
done
[[ " ${limit[*]} " == *" -max_total_time="* || " ${limit[*]} " == *" -runs="* ]] ||
  limit+=(-max_total_time=25)

build=${KST_FUZZ_BUILD:-build-fuzz}
fixtures=${KST_FIXTURES:-$root/../shared/fixtures}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")} CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKST_FUZZ=ON -DKST_BENCH=OFF >/dev/null
cmake --build "$build" -j "${KST_JOBS:-4}" --target kst_fuzz

all=(fuzz_dbf fuzz_dbt fuzz_dbx fuzz_cdx fuzz_idx fuzz_mdx fuzz_mtx fuzz_loaded fuzz_syntax
     fuzz_message fuzz_keys fuzz_tvdefs fuzz_exprun fuzz_bmp fuzz_pcx fuzz_gif fuzz_tif fuzz_jpg fuzz_viewer
     fuzz_report fuzz_mailconf fuzz_helpwrite fuzz_env)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

mkdir -p "$build/artifacts"
seeds=$(mktemp -d "$build/seeds.XXXXXX")   # one per run: runs may share the build folder
trap 'rm -rf "$seeds"' EXIT
made=$seeds/made
mkdir -p "$made"
"$build/fuzz/fuzz_mkseeds" "$made"

# seed TARGET FILE...: copies the files (64 KiB at most each) into the target's seed folder.
seed() {
  local t=$1 f; shift
  mkdir -p "$seeds/$t"
  for f in "$@"; do
    [ -f "$f" ] && [ "$(stat -c %s "$f")" -le 65536 ] && cp "$f" "$seeds/$t/" || true
  done
}
# fixtures PATTERN: the outside fixture files whose names match (any case).
fixtures() { [ -d "$fixtures" ] && find "$fixtures" -type f -iname "$1" | sort || true; }

seed fuzz_dbf "$made"/*.DBF $(fixtures '*.dbf')
seed fuzz_dbt "$made"/*.DBT $(fixtures '*.dbt')
seed fuzz_dbx "$made"/*.DBX
seed fuzz_cdx $(fixtures '*.cdx')
seed fuzz_idx $(fixtures '*.idx')
seed fuzz_mdx $(fixtures '*.mdx')
seed fuzz_mtx "$made"/*.mtx
seed fuzz_loaded tests/engine/data/*.obj tests/lang/golden/*.obj
seed fuzz_syntax data/INTSYX.txt
seed fuzz_message data/MESSAGE.txt tests/engine/data/MESSAGE.txt
seed fuzz_keys
seed fuzz_tvdefs tests/engine/data/app.def data/TARVIK.DEF
seed fuzz_exprun
seed fuzz_viewer $(fixtures '*.prn') $(fixtures '*.rep')
seed fuzz_report
seed fuzz_mailconf
seed fuzz_helpwrite
seed fuzz_env
pics=tests/modules/data
for x in bmp pcx gif tif jpg; do seed fuzz_$x "$pics"/*.$x $(fixtures "*.$x"); done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
summary=()
for t in "${targets[@]}"; do
  work=$build/corpus/$t
  rm -rf "$work" && mkdir -p "$work"
  dirs=("$work" "$seeds/$t")
  [ -d "fuzz/corpus/$t" ] && dirs+=("fuzz/corpus/$t")
  maxlen=65536
  case $t in fuzz_keys) maxlen=512 ;; fuzz_syntax|fuzz_message|fuzz_tvdefs|fuzz_exprun|fuzz_report|fuzz_env) maxlen=16384 ;; esac
  log=$build/artifacts/$t.log
  start=$(date +%s)
  outcome=clean
  if ! "$build/fuzz/$t" "${limit[@]}" -timeout=20 -rss_limit_mb=2048 -max_len=$maxlen \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "${dirs[@]}" >"$log" 2>&1; then
    outcome="FOUND: $(grep -m1 -E 'ERROR: |runtime error|Test unit written' "$log" || echo 'see log')"
    failed=1
  fi
  secs=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -z "$runs" ] && runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  summary+=("$(printf '%-14s %10s runs %5s s  %s' "$t" "${runs:-?}" "$secs" "$outcome")")
  echo "${summary[-1]}"
done
echo "---- fuzz summary ($build/artifacts)"
printf '%s\n' "${summary[@]}"
exit $failed
