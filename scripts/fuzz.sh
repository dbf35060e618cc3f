#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz/ (or the folder KESTRUM_FUZZ_BUILD names) and runs each from its seed corpus for
# SECONDS (default 20). Any crash, sanitizer report, leak or input slower than 10 s fails the
# run; the input is kept under BUILD/fuzz-artifacts/. A longer run is the same command with more
# seconds:
#   scripts/fuzz.sh            # every target, 20 s each
#   scripts/fuzz.sh 3600       # an hour each
#   scripts/fuzz.sh 60 fuzz_html_parser fuzz_resolve_link
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_html_parser fuzz_resolve_link fuzz_html_links fuzz_search_file
                                     fuzz_autodown_cmd fuzz_ini_language fuzz_cabinet_open fuzz_warc_reader
                                     fuzz_drop_payload fuzz_instance_message fuzz_mht_archive fuzz_inline_data)

"$root/scripts/install-deps.sh"
build=${KESTRUM_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ "$root/scripts/build.sh" "$build" -DKESTRUM_FUZZ=ON -DKESTRUM_GUI=OFF -DKESTRUM_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -- -j"${KESTRUM_JOBS:-2}" --target kestrum_fuzzers

out="$root/$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
failed=()
for t in "${targets[@]}"; do
    seeds="$root/tests/fuzz/${t#fuzz_}/corpus"
    work="$out/fuzz-corpus/$t"      # what the run finds stays out of the repository
    mkdir -p "$work" "$out/fuzz-artifacts"
    echo "== $t: ${seconds}s"
    if ! "$out/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
            -print_final_stats=1 -artifact_prefix="$out/fuzz-artifacts/$t-" "$work" "$seeds" \
            >"$out/fuzz-artifacts/$t.log" 2>&1; then
        tail -n 60 "$out/fuzz-artifacts/$t.log"
        failed+=("$t")
    else
        grep -E '^stat::number_of_executed_units|^Done' "$out/fuzz-artifacts/$t.log" | tr '\n' ' '; echo
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $out/fuzz-artifacts/)" >&2
    exit 1
fi
echo "all fuzz targets ran clean"
