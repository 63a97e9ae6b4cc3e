# shellcheck shell=bash
# run-pe's plain-Wine runner, sourced by run-pe: where the machine runs
# Wine itself, the program runs under `wine` in a prefix of run-pe's own.

# Wine works here when its loader runs: `wine --version` starts the 32-bit
# loader without touching any prefix.
wine_works() {
    command -v wine >/dev/null || return 1
    WINEARCH=win32 wine --version >/dev/null 2>&1 </dev/null
}

# The environment of every plain-Wine command: a 32-bit prefix, no prompt to
# install Mono or Gecko, and Wine's messages as RUN_PE_WINEDEBUG says.
wine_env() {
    env WINEPREFIX="$1" WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" "${@:2}"
}

# The template prefix, made once per Wine version in the cache and never in
# the user's own ~/.wine: the null graphics driver (no display is needed, and
# windows can still be created), made before wineboot so that the desktop
# starts with it.
ensure_wine_prefix() {
    local version key
    version=$(WINEARCH=win32 wine --version 2>/dev/null)
    key=$({
        printf '%s\n%s\n' "$IMAGE_VERSION" "$version"
        cat "$USER_REG"
    } | sha256sum | cut -c1-16)
    WINE_TEMPLATE=$CACHE_ROOT/wine-prefix-$key
    [ -e "$WINE_TEMPLATE/ready" ] && return 0
    mkdir -p "$CACHE_ROOT"
    exec 8>"$CACHE_ROOT/wine-prefix-$key.lock"
    flock 8
    if [ ! -e "$WINE_TEMPLATE/ready" ]; then
        progress "creating the Wine prefix in $WINE_TEMPLATE (once)"
        local tmp=$WINE_TEMPLATE.tmp rc=0
        rm -rf "$tmp" "$WINE_TEMPLATE"
        mkdir -p "$tmp"
        cp "$USER_REG" "$tmp/user.reg"
        wine_env "$tmp" WINEDEBUG=-all timeout 600 wine wineboot.exe --init \
            >"$CACHE_ROOT/wine-prefix-$key.log" 2>&1 </dev/null || rc=$?
        wine_env "$tmp" wineserver -w || true
        if [ "$rc" -ne 0 ] || [ ! -s "$tmp/system.reg" ] ||
            [ ! -f "$tmp/drive_c/windows/system32/kernel32.dll" ] ||
            ! grep -q '"Graphics"="null"' "$tmp/user.reg"; then
            cat "$CACHE_ROOT/wine-prefix-$key.log" >&2
            die 203 "cannot create the Wine prefix (wineboot exit $rc)"
        fi
        mv "$tmp" "$WINE_TEMPLATE"
        touch "$WINE_TEMPLATE/ready"
        progress "Wine prefix ready"
    fi
    flock -u 8
}

# One program run: its own job folder and its own copy of the prefix, whose
# wineserver, with every Wine process of the run, is shut down after it, as
# the virtual machine's power-off does. Concurrent runs never share a
# wineserver. job.sh starts the program; RUN_PE_TIMEOUT bounds the whole
# job, as in the virtual machine.
run_with_wine() {
    local exe=$1
    shift
    local work rc=0
    work=$(mktemp -d "${TMPDIR:-/tmp}/run-pe.XXXXXX")
    trap 'wine_env "$work/prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    cp -a "$WINE_TEMPLATE" "$work/prefix"
    ensure_desktop_ready
    stage_job "$work/job" "$exe" "$@"
    wine_env "$work/prefix" WINEDEBUG="$WDEBUG" WINE=wine WINESERVER=wineserver \
        timeout "$TIMEOUT" sh "$work/job/job.sh" || rc=$?
    bring_back "$work/job/work/out"
    exit "$rc"
}

# The plain-Wine runner: the prefix, then the program if one is given.
wine_main() {
    [ "$rebuild" = 0 ] || die 201 "--rebuild builds the virtual machine's image; set RUN_PE_MODE=vm"
    command -v wine >/dev/null || die 202 "RUN_PE_MODE=wine, but there is no wine here"
    ensure_wine_prefix
    [ $# -ge 1 ] || exit 0
    [ -f "$1" ] || die 201 "no such file: $1"
    run_with_wine "$@"
}
