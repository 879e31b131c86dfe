#!/usr/bin/env bash
# Installs what the build and the tests need, builds with warnings as errors and runs every test,
# then runs them again in a build with the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# The code keeps the project's format.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# PostgreSQL for the storage tests' second pass, when this machine can start one.
if [ -z "${RH_TEST_PG:-}" ] && command -v pg_ctlcluster >/dev/null && [ "$(id -u)" = 0 ]; then
  if bash scripts/start-test-postgres.sh; then export RH_TEST_PG="postgresql://rhtest:rhtest@127.0.0.1:5432/rhtest"; fi
fi

cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRH_WERROR=ON
cmake --build build/ci -j"$jobs"
ctest --test-dir build/ci --output-on-failure -j"$jobs" --timeout 300

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRH_SANITIZE=ON -DRH_WERROR=ON
cmake --build build/asan -j"$jobs"
# Every test, the widget ones included, runs with LeakSanitizer.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 600

# The fuzz targets, 20 s each from their seed corpus.
FUZZ_SECONDS=20 bash scripts/fuzz.sh
