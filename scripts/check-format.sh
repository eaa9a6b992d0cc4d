#!/usr/bin/env bash
# Fails when a tracked C++ source differs from the layout .clang-format gives
# it, and names the files: `clang-format -i FILE` writes them as it wants.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${CLANG_FORMAT:-clang-format}
# The files are checked a few at a time on every core: one by one, the check
# was the last test standing in a parallel ctest run.
mapfile -t bad < <(git ls-files -z -- '*.cpp' '*.h' |
  xargs -0 -n 8 -P "$(nproc)" sh -c 'for f; do "$0" --style=file "$f" | cmp -s - "$f" || echo "$f"; done' "$tool" |
  sort)
if [ ${#bad[@]} -gt 0 ]; then
  echo "not in the .clang-format layout (clang-format -i FILE):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "every C++ source is in the .clang-format layout"
