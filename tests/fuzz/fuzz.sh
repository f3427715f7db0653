#!/usr/bin/env bash
# The reader's fuzz target, built with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer apart from the main (gcc) build.
#
#   tests/fuzz/fuzz.sh replay SEEDS_TOOL WORK_DIR         run every corpus input once (a test)
#   tests/fuzz/fuzz.sh fuzz SEEDS_TOOL WORK_DIR SECONDS   fuzz for at most SECONDS
#
# The corpus is tests/fuzz/corpus (inputs that once found something; kept for ever) plus the seeds
# the fixture writer makes (SEEDS_TOOL, quillane-fuzz-seeds). Inputs a fuzzing run finds new go to
# WORK_DIR/corpus, never into the tree. Exits 77 (a skipped test) where clang or its fuzzer
# runtime is missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
mode=${1:?replay or fuzz}
seeds_tool=${2:?the quillane-fuzz-seeds program}
work=${3:?a work directory}
seconds=${4:-60}

cxx=${QUILLANE_FUZZ_CXX:-clang++}
if ! command -v "$cxx" >/dev/null; then
    echo "fuzz: $cxx is not installed (scripts/setup.sh installs clang): skipped"
    exit 77
fi
mkdir -p "$work"
probe="$work/probe.cpp"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe"
if ! "$cxx" -fsanitize=fuzzer "$probe" -o "$work/probe" 2>/dev/null; then
    echo "fuzz: $cxx has no libFuzzer runtime (scripts/setup.sh installs libclang-rt-dev): skipped"
    exit 77
fi

# Rebuilt only when a source is newer than the target.
target="$work/reader_fuzz"
sources=("$here/reader_fuzz.cpp" "$root"/mdf/reader.cpp "$root"/mdf/text.cpp
         "$root"/mdf/file_access.cpp)
rebuild=0
[[ -x $target ]] || rebuild=1
for s in "${sources[@]}" "$root"/mdf/*.h; do
    [[ $s -nt $target ]] && rebuild=1
done
if ((rebuild)); then
    "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$root" "${sources[@]}" -o "$target"
fi

"$seeds_tool" "$work/seeds"
mkdir -p "$work/corpus"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
options=(-max_len=90112 -rss_limit_mb=2048)
case $mode in
    replay)
        "$target" "${options[@]}" -runs=0 "$work/corpus" "$here/corpus" "$work/seeds"
        ;;
    fuzz)
        "$target" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
            "$work/corpus" "$here/corpus" "$work/seeds"
        ;;
    *)
        echo "fuzz: mode is replay or fuzz" >&2
        exit 2
        ;;
esac
