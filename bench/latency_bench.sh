#!/usr/bin/env bash
# `launcher-tool update` over a slow network, beside curl fetching the same
# update files with 8 parallel transfers. launcher-site serves a published
# client on loopback behind delay_relay (bench/delay_relay.cpp), which adds
# DELAY_MS to every chunk each way (a round trip of 2 x DELAY_MS, bandwidth
# untouched; a new connection costs one more round trip, as a TCP handshake):
#   small  300 files of 20 KB
#   large  2,000 files, 500 MB in all (bench/make_client_folder.py)
# Each run fetches into an empty client folder of its own (none is deleted
# before the case ends: see update_bench.sh). update runs with its defaults
# and, when `update --help` offers --parallel, with --parallel 8 too. The relay
# counts the connections each run opened.
# Everything is generated under build/ and deleted at the end.
#   bench/latency_bench.sh [small|large|all] [LAUNCHER_TOOL] [DELAY_MS] [RUNS]
# RUNS: runs of each client per case (default 5 for small, 1 for large).
set -euo pipefail
# Everything is on loopback; launcher-tool follows the proxy variables.
unset http_proxy https_proxy all_proxy ALL_PROXY no_proxy

root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
tool=${2:-$root/build/native/bin/launcher-tool}
delay=${3:-25}
runs_given=${4:-}
bin=$(dirname "$tool")
site_exe=$bin/launcher-site
relay_exe=$bin/delay_relay
for exe in "$tool" "$site_exe" "$relay_exe"; do
  [ -x "$exe" ] || { echo "latency_bench: no $(basename "$exe") at $exe (build it first)" >&2; exit 1; }
done
command -v curl > /dev/null || { echo "latency_bench: curl is missing" >&2; exit 1; }

mkdir -p "$root/build"
work=$(mktemp -d "$root/build/latency-bench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    # bounded: a process that ignores SIGTERM is killed after 10 s
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { sort -g | head -1; }
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
megabytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1048576 }'; }

# Waits up to 10 s for FILE to hold a line starting "listening on "; sets
# started_at to the host:port after it (and after any "http://").
wait_listening() {  # FILE WHAT
  for _ in $(seq 100); do
    if grep -q '^listening on ' "$1" 2>/dev/null; then
      started_at=$(sed -n 's|^listening on \(http://\)\{0,1\}||p' "$1" | head -1)
      return
    fi
    sleep 0.1
  done
  echo "latency_bench: $2 did not start" >&2
  exit 1
}

# Not in command substitutions: the process ids must reach `pids`.
start_site() {  # SITE_DIR NAME
  "$site_exe" --root "$1" --listen 127.0.0.1:0 > "$work/$2.out" 2> "$work/$2.log" &
  pids+=($!)
  wait_listening "$work/$2.out" launcher-site
}
start_relay() {  # UPSTREAM NAME
  "$relay_exe" --upstream "$1" --delay-ms "$delay" > "$work/$2.out" 2> "$work/$2.log" &
  pids+=($!)
  wait_listening "$work/$2.out" delay_relay
}

# A site folder for CLIENT published by launcher-tool, with its configuration.
make_site() {  # CLIENT SITE
  "$tool" publish "$1" "$2" > /dev/null
  mkdir -p "$2/launcher"
  echo 'game.exe|Jogo|127.0.0.1|5000|http://shop|x|N|N|F|00000000' > "$2/launcher/config.txt"
}

# COUNT files of SIZE random bytes, 50 to a folder.
make_even_client() {  # FOLDER COUNT SIZE
  python3 - "$@" <<'EOF'
import os, random, sys
folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(count * 7 + size)
for i in range(count):
    path = os.path.join(folder, "data", f"{i // 50:02d}", f"file{i:04d}.bin")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))
print(f"{count} files of {size} bytes")
EOF
}

# curl's config: every update file the list names, fetched through HOST.
curl_config() {  # LIST HOST
  python3 - "$1" "http://$2/Lista/" <<'EOF'
import sys, urllib.parse
listing, base = sys.argv[1], sys.argv[2]
for line in open(listing, encoding="cp1252").read().splitlines():
    path = line[line.rindex(",") + 1:]
    url = base + "Update/" + "/".join(urllib.parse.quote(p) for p in path.split("\\"))
    print(f'url = "{url}"')
    print(f'output = "{path.replace(chr(92), "/")}"')
EOF
}

connections_so_far() { grep -c '^delay_relay: connection [0-9]* opened' "$1" 2>/dev/null || true; }

update_parallel=no
if "$tool" update --help 2>&1 | grep -q -- '--parallel'; then update_parallel=yes; fi

# One case: SOURCE published, then each client run RUNS times through the relay.
bench_case() {  # NAME SOURCE RUNS TIME_LIMIT_S
  local name=$1 source=$2 runs=$3 limit=$4
  local site=$work/$name/site
  make_site "$source" "$site"
  start_site "$site" "$name-site"
  local site_host=$started_at
  start_relay "$site_host" "$name-relay"
  local host=$started_at relay_log=$work/$name-relay.log
  local files mb packed
  files=$(find "$source" -type f | wc -l)
  mb=$(megabytes "$source")
  packed=$(megabytes "$site/Lista/Update")
  find "$site" -type f -print0 | xargs -0 cat > /dev/null  # served from the page cache
  curl_config "$site/Lista/Lista.rar" "$host" > "$work/$name-curl-config"

  local clients=("update")
  [ "$update_parallel" = yes ] && clients+=("update --parallel 8")
  clients+=("curl")
  declare -A times=() conns=()
  local i client t0 t1 before folder
  for i in $(seq "$runs"); do
    local k=0
    for client in "${clients[@]}"; do
      k=$((k + 1))
      folder=$work/$name/run-$i-$k
      mkdir -p "$folder"
      sync
      before=$(connections_so_far "$relay_log")
      if [ "$client" = curl ]; then
        t0=$(now)
        (cd "$folder" && timeout "$limit" curl -sS --no-progress-meter --fail --create-dirs --noproxy '*' \
           --parallel --parallel-max 8 -Z -K "$work/$name-curl-config" 2> "$work/$name-curl-stderr") \
          || { echo "latency_bench: curl failed or timed out: $(tail -3 "$work/$name-curl-stderr")" >&2; exit 1; }
        t1=$(now)
        diff -rq "$site/Lista/Update" "$folder" > /dev/null \
          || { echo "latency_bench: curl's files differ from the site's" >&2; exit 1; }
      else
        "$tool" protect "$host" -o "$folder/protect.dat" > /dev/null
        # shellcheck disable=SC2086  # the client's options, split on purpose
        local options=${client#update}
        t0=$(now)
        timeout "$limit" "$tool" update "$folder" $options > "$work/$name-summary-$k" 2> "$work/$name-stderr-$k" \
          || { echo "latency_bench: $client failed or timed out: $(tail -3 "$work/$name-stderr-$k")" >&2; exit 1; }
        t1=$(now)
        diff -rq "$source" "$folder" -x protect.dat -x launcher-files.txt > /dev/null \
          || { echo "latency_bench: the client after $client differs from its source" >&2; exit 1; }
      fi
      times[$client]+="$(elapsed "$t0" "$t1") "
      conns[$client]=$(( $(connections_so_far "$relay_log") - before ))
    done
  done

  local curl_median
  curl_median=$(tr ' ' '\n' <<< "${times[curl]}" | grep . | median)
  echo "client: $files files, $mb MB (update files $packed MB); relay: $delay ms each way, $((2 * delay)) ms round trip; $runs run(s) each"
  echo "one file per round trip on one connection would take at least $(awk -v n="$files" -v d="$delay" 'BEGIN { printf "%.1f", n * 2 * d / 1000 }') s"
  printf '%-34s %10s %10s %12s %14s\n' "client" "best s" "median s" "connections" "median / curl"
  for client in "${clients[@]}"; do
    local values b m label
    values=$(tr ' ' '\n' <<< "${times[$client]}" | grep .)
    b=$(best <<< "$values")
    m=$(median <<< "$values")
    case $client in
      curl) label="curl -Z --parallel-max 8" ;;
      *) label="launcher-tool $client" ;;
    esac
    printf '%-34s %10.3f %10.3f %12s %14s\n' "$label" "$b" "$m" "${conns[$client]}" "$(ratio "$m" "$curl_median")"
  done
  echo "target: update / curl <= 1.0 (median of each: runs in turn, so a busy moment costs each client alike)"
  echo "update summary (last run): $(tr '\n' ' ' < "$work/$name-summary-1")"
  [ "$update_parallel" = yes ] || echo "(launcher-tool update has no --parallel option: run with its defaults only)"
  rm -rf "${work:?}/$name"
}

bench_small() {
  echo "== small: 300 files of 20 KB"
  make_even_client "$work/small/source" 300 20000 > /dev/null
  bench_case small "$work/small/source" "${runs_given:-5}" 600
}

bench_large() {
  echo "== large: 2,000 files, 500 MB"
  python3 "$root/bench/make_client_folder.py" "$work/large/source" 2000 500 > /dev/null
  bench_case large "$work/large/source" "${runs_given:-1}" 1800
}

case $what in
  small) bench_small ;;
  large) bench_large ;;
  all) bench_small; bench_large ;;
  *) echo "usage: $0 [small|large|all] [LAUNCHER_TOOL] [DELAY_MS] [RUNS]" >&2; exit 2 ;;
esac
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg) (the machine may be shared)"
