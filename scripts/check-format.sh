#!/usr/bin/env bash
# Fails when a tracked C++ source differs from the layout .clang-format gives
# it, and names the files: `clang-format -i FILE` writes them as it wants.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${CLANG_FORMAT:-clang-format}
bad=()
while IFS= read -r -d '' f; do
  "$tool" --style=file "$f" | cmp -s - "$f" || bad+=("$f")
done < <(git ls-files -z -- '*.cpp' '*.h')
if [ ${#bad[@]} -gt 0 ]; then
  echo "not in the .clang-format layout (clang-format -i FILE):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "every C++ source is in the .clang-format layout"
