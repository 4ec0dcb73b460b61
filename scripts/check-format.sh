#!/usr/bin/env bash
# Fails when a tracked C++ file under backend/ differs from the repository's .clang-format style.
# `bash scripts/check-format.sh --fix` rewrites the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -- 'backend/*.cpp' 'backend/*.c' 'backend/*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  echo "clang-format: ${#files[@]} files formatted"
else
  clang-format --dry-run --Werror "${files[@]}"
  echo "clang-format: ${#files[@]} files checked"
fi
