#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/bootstrap.sh"
build=${KVX_BUILD_DIR:-$top/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    mkdir -p "$build"
    cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" >"$build.configure.log" 2>&1 ||
        { cat "$build.configure.log"; exit 1; }
fi
cmake --build "$build" -j"$(nproc)" ${KVX_BUILD_TARGETS:+--target $KVX_BUILD_TARGETS} -- --no-print-directory >"$build.build.log" 2>&1 ||
    { grep -E 'error|Error' -A3 "$build.build.log" | head -80; echo "build failed: see $build.build.log"; exit 1; }
