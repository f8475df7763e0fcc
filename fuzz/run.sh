#!/usr/bin/env bash
# Builds the libFuzzer target, replays every saved failing input, then fuzzes.
#
#   FUZZ_SECONDS   how long to fuzz (default 600); 0 builds and replays only
#   FUZZ_FLAGS     extra libFuzzer flags, e.g. "-fork=2" for two children at once
#   CXX            the compiler (default clang++; it needs libFuzzer)
#
# Everything goes to build/fuzz/: the binary, the working corpus (seeded from
# fuzz/seeds and tests/fixtures) and, when an input fails, the crash file
# libFuzzer writes (crash-*, leak-*, timeout-*, oom-*). Exits non-zero when a
# saved input fails again or the fuzzer finds a new failure. Keep every failing
# input, minimized, under tests/fixtures/fuzz/: the regression test replays
# them through the tool and this script replays them here first.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
FUZZ_SECONDS=${FUZZ_SECONDS:-600}
FUZZ_FLAGS=${FUZZ_FLAGS:-}
CXX=${CXX:-clang++}
out=build/fuzz
binary=$out/initpro_fuzz
mkdir -p "$out/corpus" "$out/artifacts"

# The target is a CMake target of its own build: clang, coverage and the
# sanitizers throughout, and the assert checks on.
cmake -S . -B "$out" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DINITPRO_FUZZ=ON -DINITPRO_ASSERTIONS=ON -DINITPRO_TESTS=OFF \
  -DINITPRO_WERROR="${WERROR:-OFF}" >/dev/null
cmake --build "$out" -j "${JOBS:-2}" --target initpro_fuzz

common=(-rss_limit_mb=4096 -timeout=10 -max_len=65536)

# Every input that once failed must pass now.
mapfile -t saved < <(find tests/fixtures/fuzz -type f 2>/dev/null | sort)
if [ ${#saved[@]} -gt 0 ]; then
  echo "fuzz: replaying ${#saved[@]} saved inputs from tests/fixtures/fuzz"
  "$binary" "${common[@]}" "${saved[@]}" >"$out/replay.log" 2>&1 || {
    cat "$out/replay.log"
    echo "fuzz: a saved input fails again (log above)" >&2
    exit 1
  }
fi

# The corpus keeps what earlier runs found; seeds are added under their hash,
# so re-adding them is harmless.
while IFS= read -r -d '' f; do
  [ "$(stat -c %s "$f")" -le 65536 ] || continue
  cp "$f" "$out/corpus/seed-$(sha1sum <"$f" | cut -c1-16)"
done < <(find fuzz/seeds tests/fixtures -type f -print0)

[ "$FUZZ_SECONDS" -gt 0 ] || exit 0
echo "fuzz: fuzzing for $FUZZ_SECONDS s (crash files go to $out/artifacts/)"
# The inputs run in child processes, one at a time, each living a few
# minutes at most (libFuzzer's fork mode), their finds merged into the
# corpus. AddressSanitizer keeps a record of every thread that has ended, in
# pages it never gives back, and inputs start threads: a single process
# fuzzing for an hour nears the kernel's limit of mappings, while a child
# ends long before. Fork mode would go on past a timeout or a run out of
# memory; here they end the run, as a crash does.
fork=(-fork=1 -ignore_timeouts=0 -ignore_ooms=0)
# shellcheck disable=SC2086
"$binary" "${common[@]}" "${fork[@]}" -dict=fuzz/dict -max_total_time="$FUZZ_SECONDS" \
  -print_final_stats=1 -artifact_prefix="$out/artifacts/" $FUZZ_FLAGS "$out/corpus"
