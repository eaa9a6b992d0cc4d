#!/usr/bin/env bash
# Builds the static web bundle: the page, its scripts and styles, and the
# models, the scenario checker and the answers of a run compiled to
# WebAssembly with Debian's emscripten (wasm/CMakeLists.txt).
#   scripts/web-bundle.sh [BUILD_DIR]   (default build-wasm; the bundle is BUILD_DIR/web)
# Put the files of BUILD_DIR/web on any static web site; nothing is fetched
# from another origin. Exits 77 when emscripten is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-wasm}
if ! command -v emcmake >/dev/null; then
  echo "web-bundle: emscripten is not installed (apt-get install emscripten); no bundle built" >&2
  exit 77
fi
# emscripten's JavaScript optimizer needs Debian's node-acorn.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
emcmake cmake -S wasm -B "$dir" -G Ninja "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target web_bundle | tail -n 1
ls -l "$dir/web"
