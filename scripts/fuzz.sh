#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang 14 into build/fuzz and runs
# each one for SECONDS_PER_TARGET seconds (default 60), all at once, on a copy of
# its seed corpus (build/fuzz/corpus/NAME, grown by the runs; the repository's
# corpus stays as it is). Crashes go to build/fuzz/crashes/NAME/, logs to
# build/fuzz/logs/NAME.log. Exits non-zero when any harness found a crash.
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: bash scripts/fuzz.sh [SECONDS_PER_TARGET]" >&2
  exit 2
fi
build="$root/build/fuzz"
targets=(site_file config_record update_list client_path_rule inflate_file site_path signed_manifest news_page
  key_rotation packed_index)

# clang 14 and libFuzzer's runtime come with the rest of the set-up.
if ! command -v clang++-14 >/dev/null; then
  echo "fuzz: clang++-14 is missing; run bash scripts/setup.sh (make setup) first" >&2
  exit 2
fi

CC=clang-14 CXX=clang++-14 cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
cmake --build "$build"

mkdir -p "$build/logs"
pids=()
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  crashes="$build/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  cp -n "$root/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  # The outer timeout only stops a harness that hangs past its own limit.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    timeout --kill-after=10 $((seconds + 120)) \
    "$build/bin/fuzz_$name" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
done

echo "fuzz: running ${#targets[@]} harnesses for ${seconds} s each"
failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  log="$build/logs/$name.log"
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(grep -oE '^Done [0-9]+ runs' "$log" | tail -1 | awk '{print $2}' || true)
  [[ -n "$runs" ]] || runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | tail -1 | awk '{print $2}' || true)
  crash=$(grep -oE 'Test unit written to .*' "$log" | tail -1 | sed 's/^Test unit written to //' || true)
  if ((status == 0)) && [[ -z "$crash" ]]; then
    printf '%-18s %12s runs  no crash\n' "$name" "${runs:-?}"
  else
    failed=1
    printf '%-18s %12s runs  CRASH (exit %d) %s\n' "$name" "${runs:-?}" "$status" "${crash:-see $log}"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -3 | sed 's/^/    /' || true
  fi
done
echo "fuzz: corpora in $build/corpus, crashes in $build/crashes, logs in $build/logs"
exit "$failed"
