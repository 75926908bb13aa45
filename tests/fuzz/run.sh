#!/bin/sh
# Runs the BMP and the TGA fuzzer side by side for FUZZ_SECONDS each, FUZZ_JOBS
# worker processes each, and fails when either found anything: a sanitizer
# report, a crash, an input that takes more than a second, or one that makes the
# process ask for more memory than RSS_LIMIT_MB. The corpora grow across runs in
# FUZZ_DIR/corpus; what a run finds is kept in FUZZ_DIR/findings/START/FORMAT
# (START the run's start, so that each run is judged on its own), and the last
# run's figures are in FUZZ_DIR/FORMAT.log.
set -u
dir=${FUZZ_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-300}
jobs=${FUZZ_JOBS:-3}
rss=${RSS_LIMIT_MB:-1024}
export ASAN_OPTIONS=allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1
findings=$dir/findings/$(date +%Y%m%d-%H%M%S)
export GVX_FUZZ_SCRATCH="$dir/scratch"
rm -rf "$GVX_FUZZ_SCRATCH"
mkdir -p "$GVX_FUZZ_SCRATCH"

fuzz() {
  kind=$1
  mkdir -p "$dir/corpus/$kind" "$findings/$kind"
  "$dir/fuzz_$kind" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=1 -rss_limit_mb="$rss" \
    -artifact_prefix="$findings/$kind/" \
    "$dir/corpus/$kind" "$dir/seeds/$kind" >"$dir/$kind.log" 2>&1
}

echo "Fuzzing BMP and TGA for $seconds s each, $jobs workers each; logs in $dir/bmp.log, $dir/tga.log"
fuzz bmp &
bmp=$!
fuzz tga &
tga=$!
wait $bmp
wait $tga
rm -rf "$GVX_FUZZ_SCRATCH"

status=0
for kind in bmp tga; do
  found=$(ls "$findings/$kind" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | wc -l)
  execs=$(grep -o '^#[0-9]*' "$dir/$kind.log" | tail -n 1 | tr -d '#')
  reports=$(grep -c -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|gvx fuzz:' "$dir/$kind.log")
  echo "$kind: ${execs:-0} executions in $seconds s, corpus $(ls "$dir/corpus/$kind" | wc -l) files, $found findings, $reports reports"
  if [ "$found" -ne 0 ] || [ "$reports" -ne 0 ]; then
    echo "$kind: see $findings/$kind and $dir/$kind.log" >&2
    status=1
  fi
done
exit $status
