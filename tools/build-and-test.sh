#!/usr/bin/env bash
# Builds and runs every test: once in an optimized build (build/test), once under AddressSanitizer
# and UndefinedBehaviorSanitizer (build/asan). First installs what the tests need when it is
# missing: GoogleTest, tmux for the terminal tests, setpriv (util-linux) for the tests run as an
# unprivileged user, mandoc and groff to check the manual, dpkg-dev for the package check.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/need-packages.sh
need_packages g++ cmake ninja-build python3 libgtest-dev libgmock-dev tmux util-linux mandoc groff-base dpkg-dev
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset test
cmake --workflow --preset test-asan
