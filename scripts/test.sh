#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless. Then builds the engine and the
# application with ASan+UBSan (clang), runs all their tests again with leak detection on, and gives
# each fuzz target a short run.
# ORVELLA_SKIP_SANITIZERS=1 skips the second half; ORVELLA_FUZZ_SECONDS sets the fuzz time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export QT_QUICK_BACKEND=software
export PYENV_VERSION=system
export XDG_RUNTIME_DIR="$(mktemp -d /tmp/orvella-runtime-XXXXXX)"
chmod 700 "$XDG_RUNTIME_DIR"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
jobs=$(nproc)

# Warnings are errors here, so none creeps in; run.sh builds the same folder without that.
cmake --preset default -DORVELLA_WERROR=ON >/dev/null
cmake --build --preset default -j "$jobs"
# A test that fails once under a loaded machine gets one more run; the log still shows the failure.
ctest --preset default -j "$jobs" --timeout 600 --repeat until-pass:2

if [ "${ORVELLA_SKIP_SANITIZERS:-0}" != "1" ]; then
  # The sanitizer runtime names a report's frames with LLVM's symbolizer (Debian's llvm-14 keeps it
  # in /usr/lib/llvm-14/bin, where the runtime looks); without it no frame has a name to suppress.
  if ! command -v llvm-symbolizer >/dev/null && ! compgen -G '/usr/lib/llvm-*/bin/llvm-symbolizer' >/dev/null; then
    echo "sanitizers: llvm-symbolizer is missing, so reports cannot name their frames; scripts/install-deps.sh installs it (llvm-14)" >&2
    exit 1
  fi
  cmake --preset asan -DORVELLA_WERROR=ON >/dev/null
  cmake --build --preset asan -j "$jobs"
  # The asan preset leaves out the OpenCL kernel tests (PoCL is not sanitizer-clean); the label
  # filter also keeps them out of a build folder configured before that. The preset sets the
  # sanitizers' options; here a leak does not end its test with a failure of its own: the log of
  # every test's output is judged afterwards, where glibc's own per-thread state is told apart from
  # a leak of ours whether or not its frames have names (scripts/sanitizer-reports.py).
  filter=(-LE '^gpu_engine_tests$')
  # A window test that fails once on a loaded machine gets one more run, as above; a sanitizer
  # report fails the run even when the test passed on its second run.
  # Programs the tests start write their reports to files of this folder, judged the same way.
  reports=$(mktemp -d /tmp/orvella-sanitizer-reports-XXXXXX)
  status=0
  ORVELLA_LSAN_OPTIONS=exitcode=0 ORVELLA_SANITIZER_REPORTS="$reports" \
    ctest --preset asan -j "$jobs" --timeout 900 --repeat until-pass:2 "${filter[@]}" || status=$?
  python3 scripts/sanitizer-reports.py build/asan/Testing/Temporary/LastTest.log "$reports"
  [ "$status" = 0 ] || exit "$status"
  rm -rf "$reports"
  seconds=${ORVELLA_FUZZ_SECONDS:-20}
  # Each fuzzer is one process on one core: they run side by side, as many at once as there are
  # processors, each for the same time as when they ran one after another.
  fuzz_one() {
    local fuzzer=$1 name corpus work dict=()
    name=$(basename "$fuzzer")
    corpus="$root/tests/fuzz/corpus/$name"
    work=$(mktemp -d "/tmp/orvella-$name-XXXXXX")
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
    [ -f "$root/tests/fuzz/$name.dict" ] && dict=(-dict="$root/tests/fuzz/$name.dict")
    echo "fuzz: $name for ${seconds}s"
    if ! "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "${dict[@]}" "$work" >"$work.log" 2>&1; then
      tail -n 60 "$work.log"
      echo "fuzz: $name found a failure"
      return 1
    fi
    rm -rf "$work" "$work.log"
  }
  failed=0
  running=0
  for fuzzer in build/asan/tests/fuzz/*_fuzzer; do
    [ -x "$fuzzer" ] || continue
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    fuzz_one "$fuzzer" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  [ "$failed" = 0 ] || exit 1
fi
