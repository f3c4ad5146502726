#!/usr/bin/env bash
# Runs clang-tidy 14 with .clang-tidy over units of build/'s compile database.
# Run it before each submission; the whole tree takes too long on two cores
# for `make test`.
#   scripts/tidy.sh           the C++ files this branch changes against main
#                             (committed or not); a changed header is checked
#                             through the .cpp of the same name
#   scripts/tidy.sh --all     every unit of the program and its tests
#   scripts/tidy.sh FILE...   these files
# TIDY_BASE names another base than main; TIDY_JOBS the parallel runs (2).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOLVANE_BUILD_DIR:-$here/build}"
clang_tidy="${CLANG_TIDY:-clang-tidy-14}"
if ! command -v "$clang_tidy" >/dev/null 2>&1; then
  echo "tolvane tidy: $clang_tidy is missing (scripts/setup.sh installs it)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tolvane tidy: no $build/compile_commands.json; run scripts/build.sh first" >&2
  exit 2
fi
cd "$here"

# Every unit the database knows, relative to the checkout.
mapfile -t units < <(python3 -c '
import json, os, sys
here, db = sys.argv[1], sys.argv[2]
for entry in json.load(open(db)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), here)
    if not path.startswith(".."):
        print(path)
' "$here" "$build/compile_commands.json" | sort -u)

declare -A known=()
for unit in "${units[@]}"; do known["$unit"]=1; done

files=()
if [ "${1:-}" = "--all" ]; then
  for unit in "${units[@]}"; do
    case "$unit" in build/*) ;; *) files+=("$unit") ;; esac
  done
elif [ "$#" -gt 0 ]; then
  files=("$@")
else
  base="$(git merge-base "${TIDY_BASE:-main}" HEAD)"
  mapfile -t changed < <({ git diff --name-only --diff-filter=d "$base"; git ls-files --others --exclude-standard; } |
                         grep -E '\.(cpp|h)$' | sort -u)
  for path in "${changed[@]}"; do
    unit="$path"
    case "$path" in *.h) unit="${path%.h}.cpp" ;; esac
    [ -n "${known[$unit]:-}" ] && files+=("$unit")
  done
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "tolvane tidy: no C++ unit to check"
  exit 0
fi
mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)
echo "tolvane tidy: ${#files[@]} unit(s)"
# Clang 14 names C++23 "c++2b" and does not know every warning flag of the
# compiler the database was made for. Warnings in our own headers count;
# those of other libraries do not.
printf '%s\0' "${files[@]}" |
  xargs -0 -n 4 -P "${TIDY_JOBS:-2}" "$clang_tidy" -p "$build" --quiet \
    --extra-arg=-std=c++2b --extra-arg=-Wno-unknown-warning-option \
    --header-filter="^$here/(app|base|core|platform|tests)/"
