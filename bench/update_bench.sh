#!/usr/bin/env bash
# `launcher-tool update`, the launcher's own update code run headless, beside
# plain tools doing the same work:
#   check     a current client of about 5,000 files and 1 GB: update (checksums
#             only) beside a plain C reader of the same files in 32 KiB blocks
#             without checksum (bench/read_files.c) and beside `cat`, all from
#             the page cache, run in turn in each round
#   download  about 2,000 files and 500 MB from nginx on loopback into an empty
#             client: update beside one curl over one connection plus a zlib
#             inflate of every file (python3), download and inflate timed together
#   memory    one 1 GB file: update's peak resident memory (/usr/bin/time -v)
#   signed    the download's 2,000 files published with --sign: update without
#             a key beside update --public-key (manifest and every file's
#             SHA-256 checked), run in turn in each round
# Everything is generated under build/ and deleted at the end.
#   bench/update_bench.sh [check|download|memory|signed|all] [LAUNCHER_TOOL] [RUNS]
set -euo pipefail
# Everything is on loopback; launcher-tool follows the proxy variables.
unset http_proxy https_proxy all_proxy ALL_PROXY no_proxy

root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
tool=${2:-$root/build/native/bin/launcher-tool}
runs=${3:-5}
site_exe=$(dirname "$tool")/launcher-site
reader_exe=$(dirname "$tool")/read_files
[ -x "$tool" ] || { echo "update_bench: no launcher-tool at $tool (build it first)" >&2; exit 1; }
[ -x "$site_exe" ] || { echo "update_bench: no launcher-site at $site_exe (build it first)" >&2; exit 1; }

mkdir -p "$root/build"
work=$(mktemp -d "$root/build/update-bench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# best and median of the numbers on standard input
best_median() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "best %.3f s, median %.3f s", v[1], m }'; }
best() { sort -g | head -1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
megabytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1048576 }'; }

# launcher-site on a loopback port of its choosing; sets started_at (host:port).
# Not in a command substitution: the server's process id must reach `pids`.
start_site() {  # SITE_DIR NAME
  "$site_exe" --root "$1" --listen 127.0.0.1:0 > "$work/$2.out" 2> "$work/$2.log" &
  pids+=($!)
  for _ in $(seq 100); do
    if grep -q '^listening on http://' "$work/$2.out" 2>/dev/null; then
      started_at=$(sed -n 's|^listening on http://||p' "$work/$2.out")
      return
    fi
    sleep 0.1
  done
  echo "update_bench: launcher-site did not start" >&2
  exit 1
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Debian's nginx with the shipped site template, in the foreground of a
# background job; sets started_at (host:port).
start_nginx() {  # SITE_DIR UPSTREAM
  local prefix=$work/nginx port
  port=$(free_port)
  mkdir -p "$prefix/tmp"
  sed -e "s|@LISTEN@|127.0.0.1:$port|" -e "s|@SITE_DIR@|$1|" -e "s|@UPSTREAM@|$2|" \
    "$root/deploy/nginx/launcher-site.conf" > "$prefix/launcher-site.conf"
  {
    echo "worker_processes 1;"
    [ "$(id -u)" = 0 ] && echo "user root root;"
    echo "events { worker_connections 64; }"
    echo "http {"
    echo "  access_log off;"
    for t in client_body proxy fastcgi uwsgi scgi; do echo "  ${t}_temp_path $prefix/tmp/$t;"; done
    echo "  include $prefix/launcher-site.conf;"
    echo "}"
  } > "$prefix/nginx.conf"
  /usr/sbin/nginx -p "$prefix/" -c "$prefix/nginx.conf" -e stderr -g "daemon off; pid $prefix/nginx.pid;" \
    2> "$prefix/nginx.err" &
  pids+=($!)
  for _ in $(seq 100); do
    if python3 -c "import socket, sys; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; then
      started_at=127.0.0.1:$port
      return
    fi
    sleep 0.1
  done
  echo "update_bench: nginx did not start: $(cat "$prefix/nginx.err")" >&2
  exit 1
}

# A site folder for CLIENT published by launcher-tool, with its configuration.
make_site() {  # CLIENT SITE [publish options]
  local client=$1 site=$2
  shift 2
  "$tool" publish "$client" "$site" "$@" > /dev/null
  mkdir -p "$site/launcher"
  echo 'game.exe|Jogo|127.0.0.1|5000|http://shop|x|N|N|F|00000000' > "$site/launcher/config.txt"
}

bench_check() {
  echo "== check: a current client, about 5,000 files and 1 GB"
  local client=$work/check/client site=$work/check/site
  python3 "$root/bench/make_client_folder.py" "$client" 5000 1024
  make_site "$client" "$site" --level 1
  start_site "$site" check-site
  local host=$started_at
  "$tool" protect "$host" -o "$client/protect.dat" > /dev/null
  [ -x "$reader_exe" ] || { echo "update_bench: no read_files at $reader_exe (build it first)" >&2; exit 1; }
  local files mb
  files=$(find "$client" -type f ! -name protect.dat | wc -l)
  # The reader's list: the same files the update checks, named once before the runs.
  find "$client" -type f ! -name protect.dat -print0 > "$work/check-files"
  mb=$(megabytes "$client")
  find "$client" -type f -print0 | xargs -0 cat > /dev/null  # warm the page cache
  "$tool" update "$client" 2> /dev/null | grep -q 'all .* listed files current' \
    || { echo "update_bench: the client is not current" >&2; exit 1; }

  : > "$work/check-update"
  : > "$work/check-reader"
  : > "$work/check-cat"
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(now)
    "$tool" update "$client" > "$work/check-summary" 2> /dev/null
    t1=$(now)
    elapsed "$t0" "$t1" >> "$work/check-update"
    echo >> "$work/check-update"
    t0=$(now)
    "$reader_exe" "$work/check-files" > "$work/check-reader-out"
    t1=$(now)
    elapsed "$t0" "$t1" >> "$work/check-reader"
    echo >> "$work/check-reader"
    t0=$(now)
    find "$client" -type f -print0 | xargs -0 cat > /dev/null
    t1=$(now)
    elapsed "$t0" "$t1" >> "$work/check-cat"
    echo >> "$work/check-cat"
  done
  cat "$work/check-summary"
  echo "client:                      $files files, $mb MB, warm page cache, $runs runs each"
  echo "launcher-tool update:        $(best_median < "$work/check-update")"
  echo "plain reader, 32 KiB blocks: $(best_median < "$work/check-reader") ($(cat "$work/check-reader-out"))"
  echo "find | xargs cat > /dev/null: $(best_median < "$work/check-cat")"
  echo "ratio update / reader (best): $(ratio "$(best < "$work/check-update")" "$(best < "$work/check-reader")") (target <= 1.3)"
  echo "ratio update / cat (best):   $(ratio "$(best < "$work/check-update")" "$(best < "$work/check-cat")")"
  rm -rf "$work/check"
}

bench_download() {
  echo "== download: about 2,000 files and 500 MB from nginx on loopback"
  local source=$work/download/source site=$work/download/site
  python3 "$root/bench/make_client_folder.py" "$source" 2000 500
  make_site "$source" "$site"
  start_site "$site" download-site
  start_nginx "$site" "$started_at"
  local host=$started_at
  local files mb packed
  files=$(find "$source" -type f | wc -l)
  mb=$(megabytes "$source")
  packed=$(megabytes "$site/Lista/Update")
  find "$site" -type f -print0 | xargs -0 cat > /dev/null  # nginx serves from the page cache

  # The baseline's URL list: one curl, one connection, every file in list order.
  python3 - "$site/Lista/Lista.rar" "http://$host/Lista/" > "$work/curl-config" <<'EOF'
import sys, urllib.parse
listing, base = sys.argv[1], sys.argv[2]
for line in open(listing, encoding="cp1252").read().splitlines():
    path = line[line.rindex(",") + 1:]
    url = base + "Update/" + "/".join(urllib.parse.quote(p) for p in path.split("\\"))
    print(f'url = "{url}"')
    print(f'output = "{path.replace(chr(92), "/")}"')
EOF
  cat > "$work/inflate.py" <<'EOF'
# Inflates every FILE.rar below the folder into FILE and deletes FILE.rar;
# with "fsync", each FILE is on the disk before the next one starts.
import os, sys, zlib
flush = len(sys.argv) > 2 and sys.argv[2] == "fsync"
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        if not name.endswith(".rar"):
            continue
        source = os.path.join(folder, name)
        with open(source, "rb") as packed, open(source[:-4], "wb") as out:
            inflater = zlib.decompressobj()
            while block := packed.read(262144):
                out.write(inflater.decompress(block))
            out.write(inflater.flush())
            if flush:
                out.flush()
                os.fsync(out.fileno())
        os.remove(source)
EOF

  # Each run gets a client folder of its own, and none is deleted before the
  # end: on ext4 without a journal, creating files soon after many were
  # deleted costs a scan of the deleted inodes, which would time the cleanup.
  : > "$work/download-update"
  : > "$work/download-curl"
  : > "$work/download-durable"
  for i in $(seq "$runs"); do
    local t0 t1 client
    client=$work/download/update-$i
    mkdir -p "$client"
    "$tool" protect "$host" -o "$client/protect.dat" > /dev/null
    sync
    t0=$(now)
    /usr/bin/time -f '%e %U %S %M' -o "$work/download-time" "$tool" update "$client" > "$work/download-summary" 2> /dev/null
    t1=$(now)
    elapsed "$t0" "$t1" >> "$work/download-update"
    echo >> "$work/download-update"
    diff -rq "$source" "$client" -x protect.dat -x launcher-files.txt > /dev/null || { echo "update_bench: the client differs from its source" >&2; exit 1; }

    client=$work/download/baseline-$i
    mkdir -p "$client"
    sync
    t0=$(now)
    (cd "$client" && curl -s --fail --create-dirs --noproxy '*' -K "$work/curl-config" && python3 "$work/inflate.py" .)
    t1=$(now)
    elapsed "$t0" "$t1" >> "$work/download-curl"
    echo >> "$work/download-curl"
    diff -rq "$source" "$client" > /dev/null || { echo "update_bench: the baseline's client differs" >&2; exit 1; }

    # The same with the launcher's durability: each file flushed to the disk.
    client=$work/download/durable-$i
    mkdir -p "$client"
    sync
    t0=$(now)
    (cd "$client" && curl -s --fail --create-dirs --noproxy '*' -K "$work/curl-config" && python3 "$work/inflate.py" . fsync)
    t1=$(now)
    elapsed "$t0" "$t1" >> "$work/download-durable"
    echo >> "$work/download-durable"
  done
  cat "$work/download-summary"
  echo "client:                      $files files, $mb MB (update files $packed MB), $runs runs each"
  echo "launcher-tool update:        $(best_median < "$work/download-update") (last run: CPU user $(cut -d' ' -f2 "$work/download-time") s, system $(cut -d' ' -f3 "$work/download-time") s, peak memory $(awk '{ printf "%.1f", $4 / 1024 }' "$work/download-time") MB)"
  echo "curl (one connection) + inflate: $(best_median < "$work/download-curl")"
  echo "curl + inflate, fsync per file: $(best_median < "$work/download-durable")"
  echo "ratio update / baseline (best): $(ratio "$(best < "$work/download-update")" "$(best < "$work/download-curl")") (target <= 1.25)"
  echo "ratio update / baseline with fsync per file (best): $(ratio "$(best < "$work/download-update")" "$(best < "$work/download-durable")")"
  rm -rf "$work/download"
}

bench_memory() {
  echo "== memory: one 1 GB file"
  local source=$work/memory/source site=$work/memory/site client=$work/memory/client
  mkdir -p "$source" "$client"
  head -c 1073741824 /dev/urandom > "$source/big.bin"
  make_site "$source" "$site" --level 1
  start_site "$site" memory-site
  local host=$started_at
  "$tool" protect "$host" -o "$client/protect.dat" > /dev/null
  /usr/bin/time -v "$tool" update "$client" > "$work/memory-summary" 2> "$work/memory-time"
  cmp -s "$source/big.bin" "$client/big.bin" || { echo "update_bench: big.bin differs" >&2; exit 1; }
  cat "$work/memory-summary"
  local rss
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/memory-time")
  echo "peak resident memory of launcher-tool update: $rss MB (target < 32 MB)"
  rm -rf "$work/memory"
}

bench_signed() {
  echo "== signed: about 2,000 files and 500 MB from nginx on loopback, with and without verification"
  local source=$work/signed/source site=$work/signed/site
  python3 "$root/bench/make_client_folder.py" "$source" 2000 500
  "$tool" keygen "$work/signing.key" > "$work/public-key"
  make_site "$source" "$site" --sign "$work/signing.key"
  start_site "$site" signed-site
  start_nginx "$site" "$started_at"
  local host=$started_at key
  key=$(cat "$work/public-key")
  find "$site" -type f -print0 | xargs -0 cat > /dev/null
  : > "$work/signed-plain"
  : > "$work/signed-verified"
  for i in $(seq "$runs"); do
    local t0 t1 client
    for mode in plain verified; do
      client=$work/signed/$mode-$i
      mkdir -p "$client"
      "$tool" protect "$host" -o "$client/protect.dat" > /dev/null
      local options=()
      [ "$mode" = verified ] && options=(--public-key "$key")
      sync
      t0=$(now)
      "$tool" update "$client" "${options[@]}" > "$work/signed-summary" 2> /dev/null
      t1=$(now)
      elapsed "$t0" "$t1" >> "$work/signed-$mode"
      echo >> "$work/signed-$mode"
      diff -rq "$source" "$client" -x protect.dat -x launcher-files.txt -x .launcher-manifest-version > /dev/null ||
        { echo "update_bench: the $mode client differs from its source" >&2; exit 1; }
    done
  done
  echo "update without a key:        $(best_median < "$work/signed-plain")"
  echo "update --public-key:         $(best_median < "$work/signed-verified")"
  echo "ratio verified / plain (best): $(ratio "$(best < "$work/signed-verified")" "$(best < "$work/signed-plain")"), (median): $(ratio "$(median < "$work/signed-verified")" "$(median < "$work/signed-plain")") (target <= 1.10)"
  rm -rf "$work/signed"
}

case $what in
  check) bench_check ;;
  signed) bench_signed ;;
  download) bench_download ;;
  memory) bench_memory ;;
  all) bench_check; bench_download; bench_memory ;;
  *) echo "usage: $0 [check|download|memory|signed|all] [LAUNCHER_TOOL] [RUNS]" >&2; exit 2 ;;
esac
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg) (the machine may be shared)"
