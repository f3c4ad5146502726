#!/usr/bin/env bash
# Formats every C++ file of ours with .clang-format. Only clang-format 14
# is used: other versions lay the same style out differently.
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; fails naming each file that
#                               is not formatted (the format_check test)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
clang_format="${CLANG_FORMAT:-clang-format-14}"
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "tolvane format: $clang_format is missing (scripts/setup.sh installs it)" >&2
  exit 2
fi

mode=(-i)
case "${1:-}" in
  "") ;;
  --check) mode=(--dry-run -Werror) ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

# Our own sources: the layers and the tests. Generated code lives in the
# build folders, third-party code is never copied into the tree.
cd "$here"
find app base core platform tests -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  sort -z | xargs -0 -n 50 -P 2 "$clang_format" --style=file "${mode[@]}"
