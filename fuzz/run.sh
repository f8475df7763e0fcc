#!/usr/bin/env bash
# Builds the libFuzzer target, replays every saved failing input, then fuzzes.
#
#   FUZZ_SECONDS   how long to fuzz (default 600); 0 builds and replays only
#   FUZZ_FLAGS     extra libFuzzer flags, e.g. "-jobs=2 -workers=2"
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

mapfile -t sources < <(find src -name '*.cpp' ! -path src/initPro/main.cpp | sort)
rebuild=0
if [ ! -x "$binary" ]; then
  rebuild=1
else
  for f in fuzz/fuzz_target.cpp fuzz/run.sh tests/reference_model.h "${sources[@]}" $(find src -name '*.h'); do
    if [ "$f" -nt "$binary" ]; then
      rebuild=1
      break
    fi
  done
fi
if [ "$rebuild" = 1 ]; then
  echo "fuzz: building $binary"
  "$CXX" -std=c++17 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -DINITPRO_VERSION='"fuzz"' -Isrc -Itests \
    fuzz/fuzz_target.cpp "${sources[@]}" \
    -lz -lbz2 -llzma -lzstd -pthread -o "$binary.tmp"
  mv "$binary.tmp" "$binary"
fi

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
# shellcheck disable=SC2086
"$binary" "${common[@]}" -dict=fuzz/dict -max_total_time="$FUZZ_SECONDS" \
  -print_final_stats=1 -artifact_prefix="$out/artifacts/" $FUZZ_FLAGS "$out/corpus"
