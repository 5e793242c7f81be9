#!/bin/sh
# run-fuzzer.sh FUZZER SEED_DIR WORK_DIR RUNS SECONDS RSS_MB
# Runs a libFuzzer target on a fresh copy of its findings folder plus the seed
# corpus (read only) for a bounded number of inputs; a crash, a sanitizer
# report, a leak, an input that takes longer than 10 s or memory beyond
# RSS_MB fails the test, and the input is kept in the work folder.
set -eu
fuzzer=$1 seeds=$2 work=$3 runs=$4 seconds=$5 rss=$6
rm -rf "$work"
mkdir -p "$work/corpus"
cd "$work"
exec "$fuzzer" -runs="$runs" -max_total_time="$seconds" -timeout=10 -max_len=8192 -rss_limit_mb="$rss" \
    -print_final_stats=1 "$work/corpus" "$seeds"
