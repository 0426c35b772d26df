# Sourced by the scripts that run Windows programs: a private Wine prefix set to Windows 10, and
# an Xvfb display of our own. Both are ended by kvx_wine_end (the callers trap EXIT).
kvx_wine_start() {
    local top=$1
    export KVX_WINEPREFIX=${KVX_WINEPREFIX:-$top/build/wineprefix}
    export WINEPREFIX=$KVX_WINEPREFIX WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=d;winemenubuilder.exe=d;winebrowser.exe=d"
    # Xvfb picks a free display itself and writes its number to the descriptor given, so runs
    # started side by side never share one.
    local dfile n=""
    dfile=$(mktemp /tmp/kvx-display-XXXXXX)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dfile" >/dev/null 2>&1 &
    KVX_XVFB_PID=$!
    for _ in $(seq 100); do n=$(head -n1 "$dfile" 2>/dev/null); [ -n "$n" ] && break; sleep 0.1; done
    rm -f "$dfile"
    [ -n "$n" ] || { echo "wine-env: Xvfb did not start" >&2; return 1; }
    export DISPLAY=:$n
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    if [ "${KVX_FRESH_PREFIX:-1}" = 1 ] || [ ! -f "$WINEPREFIX/.kvx-ready" ]; then
        rm -rf "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1 || true
        wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
        # Dialog texts in Japanese, as the tests show them, need a font with those characters: link
        # the system's CJK font behind the dialog font, as Windows links its own.
        wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
            /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
        # The welcome title's font (Arial) is linked the same way, as Windows links it.
        wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Arial \
            /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.kvx-ready"
    fi
    # One server for the whole run, with its services and the desktop's process started by a
    # program that holds none of the descriptors a test reads. Started by the first test program
    # instead, they would inherit its output pipe and keep it open, and the test runner would wait
    # for them after the program had ended.
    wineserver -p </dev/null >/dev/null 2>&1
    local keeper="${KVX_BUILD_DIR:-$top/build}/tests/tools/desktop_keeper.exe" ready
    ready=$(mktemp -u /tmp/kvx-desktop-XXXXXX)
    if [ -f "$keeper" ]; then
        wine "$keeper" "Z:$ready" </dev/null >/dev/null 2>&1 &
    else
        wine cmd /c "echo >Z:$ready" </dev/null >/dev/null 2>&1 &
    fi
    for _ in $(seq 300); do [ -e "$ready" ] && break; sleep 0.1; done
    rm -f "$ready"
}

kvx_wine_end() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
    [ -n "${KVX_XVFB_PID:-}" ] && kill "$KVX_XVFB_PID" >/dev/null 2>&1 || true
}
