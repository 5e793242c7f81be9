#!/bin/sh
# run-seeds.sh FUZZER SEED_DIR RSS_MB WHAT...
# Runs a libFuzzer target once on each file of its seed corpus, nothing
# else, and passes when the target reports that the seeds reached each WHAT
# at least once ("reached WHAT: N" with N above 0) and ran clean.
set -u
fuzzer=$1 seeds=$2 rss=$3
shift 3
output=$("$fuzzer" -rss_limit_mb="$rss" -timeout=10 "$seeds"/* 2>&1)
status=$?
printf '%s\n' "$output" | grep '^reached '
if [ $status -ne 0 ]; then
  printf '%s\n' "$output" | tail -40
  echo "run-seeds: $fuzzer failed on its seeds (status $status)"
  exit 1
fi
missed=0
for what in "$@"; do
  if ! printf '%s\n' "$output" | grep -Eq "^reached $what: [1-9]"; then
    echo "run-seeds: no seed of $seeds reached \"$what\""
    missed=1
  fi
done
exit $missed
