# Sourced by the scripts that run Windows programs: a private Wine prefix set to Windows 10, and
# an Xvfb display of our own. Both are ended by kvx_wine_end (the callers trap EXIT).
kvx_wine_start() {
    local top=$1
    export KVX_WINEPREFIX=${KVX_WINEPREFIX:-$top/build/wineprefix}
    export WINEPREFIX=$KVX_WINEPREFIX WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=d;winemenubuilder.exe=d;winebrowser.exe=d"
    local n=91
    while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
    Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    KVX_XVFB_PID=$!
    export DISPLAY=:$n
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    if [ "${KVX_FRESH_PREFIX:-1}" = 1 ] || [ ! -f "$WINEPREFIX/.kvx-ready" ]; then
        rm -rf "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1 || true
        wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.kvx-ready"
    fi
    # One server for the whole run, so the many short test programs never race its shutdown.
    wineserver -p </dev/null >/dev/null 2>&1
}

kvx_wine_end() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
    [ -n "${KVX_XVFB_PID:-}" ] && kill "$KVX_XVFB_PID" >/dev/null 2>&1 || true
}
