#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, then the code
# and suites that need no window once more with Clang, its thread-safety
# analysis and clang-tidy (any finding an error), the whole suite with the
# address and undefined-behaviour sanitizers, the engine's suites with the
# thread sanitizer (folders are read on worker threads), the Windows
# programs and suites, cross-built and run under Wine, and last the Debian
# package, whose test also tries its systemd units (as root: namespaces, a
# Samba server) and reads the version record of the Windows programs in
# the zip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

jobs=$(nproc)
scripts/build.sh build
(cd build && ctest --output-on-failure -j"$jobs")

scripts/build.sh build-clang -DCMAKE_CXX_COMPILER=clang++ -DDRAVELL_WINDOW=OFF -DDRAVELL_CLANG_CHECKS=ON
(cd build-clang && ctest --output-on-failure -j"$jobs")

scripts/build.sh build-asan -DDRAVELL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp" \
  ctest --output-on-failure -j"$jobs")

scripts/build.sh build-tsan -DDRAVELL_THREAD_SANITIZE=ON -DDRAVELL_WINDOW=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j"$jobs")

scripts/test-windows.sh build-windows

deb=$(scripts/package-deb.sh build-deb | tail -n1)
tests/package/deb_test.sh "$deb" "dist/dravell-$(cat build-windows/packaging/version)-windows.zip"
