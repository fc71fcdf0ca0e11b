#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: unit, GUI (offscreen) and
# real-peer integration. As root, the tests that skip for root (permission
# refusals) run again as an unprivileged user. Then the unit and GUI tests
# are built with AddressSanitizer and UndefinedBehaviorSanitizer (a second
# build folder) and run. Ends with the summary of every part; arguments go
# to the first ctest run (e.g. -R ProfileFile).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
asan_build=${ORV_ASAN_BUILD_DIR:-$root/build-asan}
bash "$root/scripts/setup.sh" --test
# CI=true reaches every test (and the unprivileged reruns): a test whose
# peer or tool is missing then fails instead of skipping.
if [ -n "${CI:-}" ]; then
  export CI
fi

timed() {
  local label=$1 start=$SECONDS
  shift
  "$@"
  echo "$label: $((SECONDS - start)) s"
}

# One short line per test: no "Start" lines, no dotted padding; a failing
# test's output in full, the summary as ctest writes it.
run_ctest() {
  local dir=$1
  shift
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@") 2>&1 |
    sed -u -E '/^ +Start +[0-9]+: /d; s/ \.{3,}/ /'
}

timed "Build" bash "$root/scripts/build.sh"

summary=()
status=0
# Pictures of the dialog and the editor for review; each is checked to show
# its dialog.
if bash "$root/scripts/screenshots.sh"; then
  summary+=("Screenshots: all show their dialog")
else
  summary+=("Screenshots: FAILED, see above")
  status=1
fi
start=$SECONDS
if run_ctest "$build" --output-junit "$build/ctest-junit.xml" "$@" | tee "$build/ctest-main.log"; then
  summary+=("Tests: all passed ($((SECONDS - start)) s)")
else
  summary+=("Tests: FAILED ($((SECONDS - start)) s)")
  status=1
fi
if python3 "$root/scripts/rerun-unprivileged.py" "$build" "$build/ctest-junit.xml" | tee "$build/ctest-unprivileged.log"; then
  summary+=("$(tail -n 1 "$build/ctest-unprivileged.log")")
else
  summary+=("Unprivileged reruns: FAILED, see above")
  status=1
fi

# The Debian package from this build (no second build), checked as a user
# meets it: unpacked into a scratch folder and run as an installed copy.
start=$SECONDS
: >"$build/package.log"
if { deb=$(bash "$root/scripts/package.sh" | tee -a "$build/package.log" | tail -n 1) &&
     bash "$root/tests/package/check-installed.sh" "$deb"; } 2>&1 | tee -a "$build/package.log"; then
  summary+=("Package: built, lintian without error, installed copy checked ($((SECONDS - start)) s)")
else
  summary+=("Package: FAILED, see $build/package.log")
  status=1
fi

# The sanitizer build: core and GUI code with the unit and GUI tests only
# (peers, benchmarks and fuzzers left out), every finding fatal.
export ORV_BUILD_DIR=$asan_build
timed "Sanitizer build" bash "$root/scripts/build.sh" \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" \
  "-DORV_SANITIZE=address;undefined" "-DORV_TEST_LABELS=unit;gui" -DORV_BUILD_BENCH=OFF -DORV_BUILD_FUZZ=OFF
start=$SECONDS
if run_ctest "$asan_build" --label-regex 'unit|gui' | tee "$asan_build/ctest-asan.log"; then
  summary+=("Sanitizer tests (address, undefined): all passed ($((SECONDS - start)) s)")
else
  summary+=("Sanitizer tests (address, undefined): FAILED ($((SECONDS - start)) s)")
  status=1
fi

# ctest's own summaries, with the tests they list as failed or not run.
echo
echo "== Tests =="
sed -n '/tests passed/,$p' "$build/ctest-main.log"
echo "== Sanitizer tests =="
sed -n '/tests passed/,$p' "$asan_build/ctest-asan.log"
echo "== Summary =="
printf '%s\n' "${summary[@]}"
exit $status
