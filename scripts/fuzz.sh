#!/usr/bin/env bash
# Fuzzes the log reader (or reading the UP file back, or the ISH library) for
# SECONDS (default 60) and exits non-zero on any finding (crash, hang,
# sanitizer report, leak, broken invariant).
#   bash scripts/fuzz.sh [SECONDS] [TARGET]
# TARGET: log (default: pelto_log_fuzz on fuzz/corpus), up_queue
# (pelto_up_queue_fuzz on fuzz/corpus_up_queue) or ish (pelto_ish_fuzz on
# fuzz/ish_corpus).
# Builds with clang into build-fuzz (PELTO_FUZZ_BUILD_DIR overrides), runs on
# a copy of fuzz/corpus in a temporary directory, and leaves the inputs that
# found something in build-fuzz/findings/.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds="${1:-60}"
target="${2:-log}"
case "$target" in
  log) corpus="$here/fuzz/corpus" ;;
  up_queue) corpus="$here/fuzz/corpus_up_queue" ;;
  ish) corpus="$here/fuzz/ish_corpus" ;;
  *) echo "usage: $0 [SECONDS] [log|up_queue|ish]" >&2; exit 2 ;;
esac
fuzzer="pelto_${target}_fuzz"
build="${PELTO_FUZZ_BUILD_DIR:-$here/build-fuzz}"

case "$seconds" in
  ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

set -e
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DPELTO_FUZZ=ON -DPELTO_CORE_ONLY=ON -DPELTO_BUILD_TESTS=OFF -DPELTO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "$fuzzer" --parallel "$(nproc)"
set +e

work=$(mktemp -d "${TMPDIR:-/tmp}/pelto-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
cp "$corpus"/* "$work/corpus/" 2>/dev/null || true

echo "fuzz: running $fuzzer for ${seconds}s on $(ls "$work/corpus" | wc -l) seeds"
ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
"$build/fuzz/$fuzzer" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/fuzz/$target.dict" -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
  "$work/corpus" >"$work/fuzz.log" 2>&1
rc=$?
# The progress lines are many; show the start, the report and the final stats.
grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)' "$work/fuzz.log" | tail -n 80

findings=$(ls "$work/artifacts" 2>/dev/null | wc -l)
if [ "$rc" -ne 0 ] || [ "$findings" -gt 0 ]; then
  mkdir -p "$build/findings"
  cp "$work"/artifacts/* "$build/findings/" 2>/dev/null || true
  cp "$work/fuzz.log" "$build/findings/fuzz-$(date +%Y%m%d-%H%M%S).log"
  echo "fuzz: FINDING (exit $rc, $findings input(s) kept in $build/findings)" >&2
  exit 1
fi
echo "fuzz: no finding in ${seconds}s"
