#!/usr/bin/env bash
# Builds the program alone (build/release/sift_nl; no tests, no GoogleTest) and runs it on the
# sample nodelist in examples/, which gets examples/nodelist.out. The exit status is the run's.
# First installs what the build needs when it is missing: a compiler, CMake and Ninja.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/need-packages.sh
need_packages g++ cmake ninja-build
cmake --workflow --preset release
cd examples
exec ../build/release/sift_nl
