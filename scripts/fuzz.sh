#!/usr/bin/env bash
# Fuzzes the log reader (or reading the UP file back, the ISH library, or the
# settings file) for SECONDS (default 60) and exits non-zero on any finding
# (crash, hang, sanitizer report, leak, broken invariant).
#   bash scripts/fuzz.sh [SECONDS] [TARGET]
# TARGET: log (default: pelto_log_fuzz on fuzz/corpus), up_queue
# (pelto_up_queue_fuzz on fuzz/corpus_up_queue), ish (pelto_ish_fuzz on
# fuzz/ish_corpus) or settings (pelto_settings_fuzz on fuzz/corpus_settings).
# A short run works on a copy of the seeds in a temporary directory.
#
#   bash scripts/fuzz.sh --all SECONDS [CORES]
# runs every target for SECONDS at the same time, on CORES cores in all
# (default: every core; each target gets a share after its weight below,
# the slower harnesses more, at least one core each), and keeps
# each target's corpus between runs in build-fuzz/corpus/TARGET (the seeds
# are added to it at each start). It ends with one line per target: the
# executions, the seconds and the cores.
#
# Builds with clang into build-fuzz (PELTO_FUZZ_BUILD_DIR overrides) and
# leaves the inputs that found something in build-fuzz/findings/.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PELTO_FUZZ_BUILD_DIR:-$here/build-fuzz}"
targets=(log up_queue ish settings)

usage() {
  echo "usage: $0 [SECONDS] [log|up_queue|ish|settings]" >&2
  echo "       $0 --all SECONDS [CORES]" >&2
  exit 2
}
number() { case "$1" in ''|*[!0-9]*) return 1 ;; esac; }

# The seeds and the extra options of a target.
corpus_of() {
  case "$1" in
    log) echo "$here/fuzz/corpus" ;;
    up_queue) echo "$here/fuzz/corpus_up_queue" ;;
    ish) echo "$here/fuzz/ish_corpus" ;;
    settings) echo "$here/fuzz/corpus_settings" ;;
  esac
}
# How many cores a target takes of every 13 in an --all run: about the
# share each needs for the same number of executions, from the harnesses'
# executions a second on one core (fuzz/README.md).
weight_of() {
  case "$1" in
    log) echo 3 ;;
    up_queue) echo 1 ;;
    ish) echo 4 ;;
    settings) echo 5 ;;
  esac
}
# Inputs the harnesses skip are not made (their own limits).
options_of() {
  case "$1" in
    log) echo "-max_len=20480" ;;
    settings) echo "-max_len=8192" ;;
  esac
}

all=0
if [ "${1:-}" = "--all" ]; then
  all=1
  seconds="${2:-}"
  cores="${3:-$(nproc)}"
  number "$seconds" && number "$cores" && [ "$cores" -gt 0 ] || usage
  run_targets=("${targets[@]}")
else
  seconds="${1:-60}"
  target="${2:-log}"
  number "$seconds" || usage
  case "$target" in log|up_queue|ish|settings) ;; *) usage ;; esac
  run_targets=("$target")
fi

set -e
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DPELTO_FUZZ=ON -DPELTO_CORE_ONLY=ON -DPELTO_BUILD_TESTS=OFF -DPELTO_BUILD_BENCH=OFF >/dev/null
fuzzers=()
for t in "${run_targets[@]}"; do fuzzers+=("pelto_${t}_fuzz"); done
cmake --build "$build" --target "${fuzzers[@]}" --parallel "${PELTO_FUZZ_BUILD_JOBS:-$(nproc)}"
set +e

work=$(mktemp -d "${TMPDIR:-/tmp}/pelto-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Runs one target: fuzz TARGET CORPUS_DIR CORES LOG. On more than one core
# as many fuzzers on the same corpus (each takes up what the others add to
# it), their output in LOG.1, LOG.2, ...; one core: LOG. The status is the
# first non-zero one of theirs.
fuzz() {
  local t=$1 dir=$2 jobs=$3 log=$4 j rc=0 r
  local pids=()
  for ((j = 1; j <= jobs; j++)); do
    local out=$log
    [ "$jobs" -gt 1 ] && out="$log.$j"
    # shellcheck disable=SC2046
    "$build/fuzz/pelto_${t}_fuzz" $(options_of "$t") \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -dict="$here/fuzz/$t.dict" -artifact_prefix="$work/artifacts/$t-" -print_final_stats=1 \
      "$dir" >"$out" 2>&1 &
    pids+=($!)
  done
  for j in "${pids[@]}"; do
    wait "$j"
    r=$?
    [ "$rc" -eq 0 ] && rc=$r
  done
  return "$rc"
}

# The executions that a target's runs report in their final stats, added up.
executions() {
  cat "$1" "$1".* 2>/dev/null | awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }'
}

mkdir -p "$work/artifacts"
status=0
if [ "$all" -eq 0 ]; then
  mkdir -p "$work/corpus"
  cp "$(corpus_of "$target")"/* "$work/corpus/" 2>/dev/null || true
  echo "fuzz: running pelto_${target}_fuzz for ${seconds}s on $(ls "$work/corpus" | wc -l) seeds"
  fuzz "$target" "$work/corpus" 1 "$work/fuzz.log"
  status=$?
  # The progress lines are many; show the start, the report and the final stats.
  grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)' "$work/fuzz.log" | tail -n 80
  logs=("$work/fuzz.log")
else
  n=${#run_targets[@]}
  pids=()
  logs=()
  # Shares after the weights, at least one core each; the cores left over
  # go one by one to the targets of the largest weights.
  total=0
  for t in "${run_targets[@]}"; do total=$(( total + $(weight_of "$t") )); done
  given=0
  for i in "${!run_targets[@]}"; do
    shares[$i]=$(( cores * $(weight_of "${run_targets[$i]}") / total ))
    [ "${shares[$i]}" -lt 1 ] && shares[$i]=1
    given=$(( given + shares[$i] ))
  done
  while [ "$given" -lt "$cores" ]; do
    for w in 5 4 3 1; do
      for i in "${!run_targets[@]}"; do
        [ "$given" -lt "$cores" ] && [ "$(weight_of "${run_targets[$i]}")" -eq "$w" ] || continue
        shares[$i]=$(( shares[$i] + 1 ))
        given=$(( given + 1 ))
      done
    done
  done
  for i in "${!run_targets[@]}"; do
    t=${run_targets[$i]}
    share=${shares[$i]}
    dir="$build/corpus/$t"
    mkdir -p "$dir"
    cp -n "$(corpus_of "$t")"/* "$dir/" 2>/dev/null || true
    echo "fuzz: pelto_${t}_fuzz for ${seconds}s on $share core(s), corpus $dir ($(ls "$dir" | wc -l) inputs)"
    fuzz "$t" "$dir" "$share" "$work/$t.log" &
    pids+=($!)
    logs+=("$work/$t.log")
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}"
    rc=$?
    if [ "$rc" -ne 0 ]; then
      status=$rc
      cat "${logs[$i]}" "${logs[$i]}".* 2>/dev/null | grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)' | tail -n 40
    fi
  done
  for i in "${!run_targets[@]}"; do
    echo "fuzz: ${run_targets[$i]}: $(executions "${logs[$i]}") executions in ${seconds}s on ${shares[$i]} core(s)"
  done
fi

findings=$(ls "$work/artifacts" 2>/dev/null | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -gt 0 ]; then
  mkdir -p "$build/findings"
  cp "$work"/artifacts/* "$build/findings/" 2>/dev/null || true
  stamp=$(date +%Y%m%d-%H%M%S)
  for l in "${logs[@]}"; do
    for f in "$l" "$l".*; do [ -f "$f" ] && cp "$f" "$build/findings/fuzz-$stamp-$(basename "$f")"; done
  done
  echo "fuzz: FINDING (exit $status, $findings input(s) kept in $build/findings)" >&2
  exit 1
fi
echo "fuzz: no finding in ${seconds}s"
