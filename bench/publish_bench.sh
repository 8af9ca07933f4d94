#!/usr/bin/env bash
# Throughput of `launcher-tool publish` on a generated client folder (about
# 2,000 files, 500 MB, mixed sizes and contents) beside single-threaded zlib
# level 9 (pigz -z -p 1 -9) of the same files; also an unchanged republish.
#   bench/publish_bench.sh [LAUNCHER_TOOL] [FILES] [TOTAL_MB]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/native/bin/launcher-tool}
files=${2:-2000}
total_mb=${3:-500}
[ -x "$tool" ] || { echo "publish_bench: no launcher-tool at $tool (build it first)" >&2; exit 1; }
command -v pigz >/dev/null || { echo "publish_bench: pigz is missing (scripts/setup.sh installs it)" >&2; exit 1; }

mkdir -p "$root/build"
work=$(mktemp -d "$root/build/publish-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "generating the client folder in $work ..."
python3 "$root/bench/make_client_folder.py" "$work/client" "$files" "$total_mb"
bytes=$(find "$work/client" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
# Read everything once so that both runs start from the page cache.
find "$work/client" -type f -print0 | xargs -0 cat > /dev/null

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
rate() { awk -v s="$1" -v m="$mb" 'BEGIN { printf "%.1f", m / s }'; }

echo "single-threaded zlib level 9 (pigz -z -p 1 -9) ..."
t0=$(now)
(cd "$work/client" && /usr/bin/time -f '%U %S' -o "$work/cpu-single" \
   sh -c 'find . -type f -print0 | xargs -0 -n 100 pigz -z -p 1 -9 -c > /dev/null')
t1=$(now)
single=$(elapsed "$t0" "$t1")

echo "launcher-tool publish ($(nproc) cores) ..."
t0=$(now)
/usr/bin/time -f '%U %S %M' -o "$work/cpu-publish" "$tool" publish "$work/client" "$work/site" > "$work/summary"
t1=$(now)
publish=$(elapsed "$t0" "$t1")
rss_mb=$(awk '{ printf "%.1f", $3 / 1024 }' "$work/cpu-publish")
cpu() { awk '{ printf "%.1f", $1 + $2 }' "$1"; }
packed=$(find "$work/site/Lista/Update" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1048576 }')

t0=$(now)
"$tool" publish "$work/client" "$work/site" > "$work/summary2"
t1=$(now)
republish=$(elapsed "$t0" "$t1")

cat "$work/summary"
echo
echo "client data:                 $files files, $mb MB (update files: $packed MB)"
echo "zlib -9, one thread (pigz):  $single s, $(rate "$single") MB/s (CPU $(cpu "$work/cpu-single") s)"
echo "launcher-tool publish:       $publish s, $(rate "$publish") MB/s (CPU $(cpu "$work/cpu-publish") s), peak memory $rss_mb MB"
echo "ratio publish / one thread:  $(awk -v a="$single" -v b="$publish" 'BEGIN { printf "%.2f", a / b }')x"
echo "republish, nothing changed:  $republish s"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg) (the machine may be shared)"
