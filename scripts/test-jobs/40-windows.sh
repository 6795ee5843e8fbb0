# The 32-bit Windows build: tovancore.dll, the fixture plug-in DLLs and the test programs, cross-built
# with mingw-w64 and run under Wine, headless, through CTest.
TOVAN_JOB_NAMES+=(windows)
TOVAN_PACKAGES+=(g++-mingw-w64-i686-posix wine wine32:i386 googletest libcli11-dev nlohmann-json3-dev)
TOVAN_ARCHITECTURES="${TOVAN_ARCHITECTURES:+$TOVAN_ARCHITECTURES }i386"

job_windows() {
    local dir="$TOVAN_ROOT/build/windows"
    tovan_configure "$dir" --toolchain "$TOVAN_ROOT/cmake/toolchains/mingw-w64-i686.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
        tovan_build "$dir" || return 1

    # A prefix of its own for this run, and one server kept alive across the tests so that each
    # program starts at once; the server ends itself a while after its last program should the
    # run be cut short. The tests are listed by running the programs, so Wine is ready first.
    local -x WINEPREFIX WINEDEBUG=-all WINEARCH=win32
    local -x WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tovan-wine.XXXXXX") || return 1
    local status=0
    if wineserver -p120 && wineboot -i >"$dir.wineboot.log" 2>&1; then
        tovan_ctest "$dir" || status=1
    else
        cat "$dir.wineboot.log"
        echo "Wine could not set up its prefix"
        status=1
    fi
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    rm -rf "$WINEPREFIX"
    return $status
}
