# shellcheck shell=bash
# What both of run-pe's runners share, sourced by run-pe: its settings,
# messages, desktop_ready.exe, and the job folder that job.sh runs. Needs
# RUN_PE_DIR, the folder of run-pe and its parts.

IMAGE_VERSION=1 # bump to force new images and Wine prefixes
CACHE_ROOT=${RUN_PE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/deckgauge/run-pe}
MODE=${RUN_PE_MODE:-auto}
TIMEOUT=${RUN_PE_TIMEOUT:-600}
MEM=${RUN_PE_MEM:-2048}
SMP=${RUN_PE_SMP:-$(n=$(nproc); [ "$n" -gt 2 ] && n=2; echo "$n")}
WDEBUG=${RUN_PE_WINEDEBUG:--all}
VERBOSE=${RUN_PE_VERBOSE:-0}
WARM=${RUN_PE_WARM:-1}

# The user registry every Wine prefix starts from, under plain Wine and in
# the virtual machine alike.
USER_REG=$RUN_PE_DIR/user.reg

START=$SECONDS
die() { local rc=$1; shift; echo "run-pe: $*" >&2; exit "$rc"; }
log() { echo "run-pe: $*" >&2; }
progress() { echo "run-pe: [$((SECONDS - START))s] $*" >&2; }

# ------------------------------------------------------------ the job folder
# Lays out in $1 the job folder that job.sh runs (see job.sh): the program
# $2 with the DLLs beside it and the -f files in work/, an empty work/out,
# the program's command line with the arguments after $2, its standard
# input, desktop_ready.exe and job.sh itself.
stage_job() {
    local job=$1 exe=$2 f a
    shift 2
    mkdir -p "$job/work/out"
    cp "$exe" "$job/work/"
    shopt -s nullglob nocaseglob
    for f in "$(dirname "$exe")"/*.dll; do cp "$f" "$job/work/"; done
    shopt -u nullglob nocaseglob
    for f in ${extra[@]+"${extra[@]}"}; do
        [ -e "$f" ] || die 201 "no such file: $f"
        cp -r "$f" "$job/work/"
    done
    for a in ".\\$(basename "$exe")" "$@"; do
        printf '%s' "$a" | base64 -w 0
        echo
    done >"$job/args"
    cp "$in_file" "$job/stdin"
    cp "$DESKTOP_EXE" "$job/desktop_ready.exe"
    cp "$RUN_PE_DIR/job.sh" "$job/job.sh"
}

bring_back() {
    local from=$1
    [ -n "$out_dir" ] || return 0
    mkdir -p "$out_dir"
    if [ -d "$from" ]; then cp -r "$from/." "$out_dir/"; fi
}

# ------------------------------------------------------ the desktop, first
# Every program is started by desktop_ready.exe, which brings Wine's desktop
# up first: desktop_ready.c says why, and job.sh starts it again while the
# desktop is not up yet.
DESKTOP_SOURCE=$RUN_PE_DIR/desktop_ready.c

# Builds desktop_ready.exe once into the cache; its path in $DESKTOP_EXE.
ensure_desktop_ready() {
    local key
    key=$(sha256sum "$DESKTOP_SOURCE" | cut -c1-16)
    DESKTOP_EXE=$CACHE_ROOT/desktop_ready-$key.exe
    [ -s "$DESKTOP_EXE" ] && return 0
    command -v i686-w64-mingw32-gcc >/dev/null ||
        die 202 "missing i686-w64-mingw32-gcc (apt-get install gcc-mingw-w64-i686)"
    mkdir -p "$CACHE_ROOT"
    # Runs started at once may all build it; each renames its own copy.
    i686-w64-mingw32-gcc -O2 -s -o "$DESKTOP_EXE.$$" "$DESKTOP_SOURCE" -luser32 ||
        die 202 "cannot build $DESKTOP_SOURCE"
    mv -f "$DESKTOP_EXE.$$" "$DESKTOP_EXE"
}
