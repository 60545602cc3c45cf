#!/usr/bin/env bash
# Fails when a C++ file differs from .clang-format; run clang-format -i on the files it names to mend them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'src/*' 'tests/*' 'tools/*' 'bench/*' 'fuzz/*' | grep -E '\.(cpp|h)$')
clang-format --dry-run --Werror "${files[@]}"
