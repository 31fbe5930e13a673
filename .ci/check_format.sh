#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as .clang-format lays it out. The layout is the one
# clang-format-14 gives, Debian 12's; another version may place a line differently.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null 2>&1; then
    echo "check_format: $format is not installed" >&2
    exit 1
fi
git ls-files -z '*.cpp' '*.h' | xargs -0 "$format" --dry-run --Werror
echo "check_format: $(git ls-files '*.cpp' '*.h' | wc -l) files as .clang-format lays them out"
