# Sourced by .ci/run and scripts/fuzz: the clang AddressSanitizer + UndefinedBehaviorSanitizer
# build in build-asan/ (with the libFuzzer targets) and the run-time options of every program
# it builds. Any report is fatal: the program aborts and its test or fuzz run fails.
GH_ASAN_DIR=build-asan

gh_asan_configure() {
  [ -f "$GH_ASAN_DIR/CMakeCache.txt" ] && return 0
  CC=clang CXX=clang++ cmake -S . -B "$GH_ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGH_WERROR=OFF \
    -DGH_SANITIZE=ON -DGH_FUZZ=ON -DGH_LINK_JOBS="${GH_LINK_JOBS:-2}" >/dev/null
}

# Leak suppressions name only memory the game keeps on purpose (see the file).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0}"
