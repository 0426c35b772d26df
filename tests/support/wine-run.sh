#!/usr/bin/env bash
# Runs a Windows program under Wine in the test prefix (made by scripts/test.sh). CTest uses this
# as the emulator for every test program.
: "${KVX_WINEPREFIX:=$(cd "$(dirname "$0")/../.." && pwd)/build/wineprefix}"
export WINEPREFIX="$KVX_WINEPREFIX"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=d;winemenubuilder.exe=d;winebrowser.exe=d"
exec wine "$@"
