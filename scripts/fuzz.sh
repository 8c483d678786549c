#!/usr/bin/env bash
# Coverage-guided fuzzing of the text and address routines with clang, libFuzzer,
# AddressSanitizer and UBSan. The normal build only replays the seed corpora (the
# fuzz_* tests); this script runs the real thing.
#
#   scripts/fuzz.sh list                 the targets
#   scripts/fuzz.sh build                configure and build build-fuzz/ (clang)
#   scripts/fuzz.sh run TARGET [SECONDS] fuzz one target (default 300 s); new inputs go
#                                        to build-fuzz/corpus/TARGET, crashes to
#                                        build-fuzz/crashes/TARGET
#   scripts/fuzz.sh all [SECONDS]        every target in turn
#
# A crash or a failed property leaves its input in build-fuzz/crashes/TARGET; replay it
# with build-fuzz/fuzz/fuzz_TARGET FILE. Once the fault is fixed, copy the input into
# fuzz/corpus/TARGET/ (named fault-...) so every test run replays it from then on.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
jobs="${FUZZ_JOBS:-3}"

ensure_clang() {
  if ! command -v clang++ >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q clang
  fi
}

targets() {
  find "$root/fuzz" -maxdepth 1 -name '*.cpp' ! -name replay_main.cpp -printf '%f\n' | sed 's/\.cpp$//' | sort
}

build() {
  ensure_clang
  local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DMK_BUILD_TESTS=OFF -DMK_BUILD_BENCH=OFF -DMK_FUZZ_LIBFUZZER=ON >/dev/null
  local list=()
  for t in $(targets); do list+=("fuzz_$t"); done
  cmake --build "$build" -j"$jobs" --target "${list[@]}"
}

run() {
  local t="$1" secs="${2:-300}"
  [ -x "$build/fuzz/fuzz_$t" ] || build
  mkdir -p "$build/corpus/$t" "$build/crashes/$t"
  # Seeds are read, never written: new inputs go to the build folder.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    QT_QPA_PLATFORM=offscreen \
    "$build/fuzz/fuzz_$t" "$build/corpus/$t" "$root/fuzz/corpus/$t" \
      -max_total_time="$secs" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$build/crashes/$t/" -print_final_stats=1
}

case "${1:-}" in
  list) targets ;;
  build) build ;;
  run) [ $# -ge 2 ] || { echo "usage: $0 run TARGET [SECONDS]" >&2; exit 2; }; run "$2" "${3:-300}" ;;
  all) build; for t in $(targets); do run "$t" "${2:-300}"; done ;;
  *) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
