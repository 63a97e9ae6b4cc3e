#!/bin/sh
# job.sh: one program run of run-pe under Wine, the same script in both of
# its runners: on the machine itself under plain Wine, and in the virtual
# machine's guest (busybox sh there, so plain POSIX sh here).
#
#   sh job.sh         runs the program of this script's job folder
#   sh job.sh --hold  brings the desktop up and leaves it held by
#                     desktop_ready.exe --hold (the virtual machine's saved
#                     state); needs the guest's busybox
#
# The job folder, the one this script is in, holds:
#   desktop_ready.exe  desktop_ready.c, built by run-pe
#   work/              the program's working folder: the program, its DLLs,
#                      the -f files and the folder `out`
#   args               the program's command line: its name as
#                      desktop_ready.exe starts it, then its arguments, one
#                      a line, each in base64 (any argument comes through
#                      whole, with no shell quoting to get right)
#   stdin              the program's standard input
# WINE and WINESERVER in the environment name Wine's loader and server.
# The exit code is the program's, or DESKTOP_NOT_READY if the desktop never
# came up.

# desktop_ready.exe's exit code while no window can be opened yet (its
# DESKTOP_NOT_READY), and how many times it is started, a second apart,
# before the desktop is given up on.
DESKTOP_NOT_READY=205
DESKTOP_TRIES=120

J=$(cd "$(dirname "$0")" && pwd)

# Runs "$@" again while it exits with DESKTOP_NOT_READY, DESKTOP_TRIES times
# at most, and returns its last exit code. Under Wine a process's first
# window needs the desktop, which explorer.exe creates when the first
# program asks; a process that finds no desktop within 10 s has no display
# driver for the rest of its life, so it is started anew instead.
until_desktop() {
    try=1
    while :; do
        rc=0
        "$@" || rc=$?
        [ "$rc" -eq "$DESKTOP_NOT_READY" ] || return "$rc"
        if [ "$try" -ge "$DESKTOP_TRIES" ]; then
            echo "run-pe: the Wine desktop did not come up after $try tries" >&2
            return "$rc"
        fi
        try=$((try + 1))
        sleep 1
    done
}

# The program, through desktop_ready.exe, with its standard input afresh.
start_program() {
    "$WINE" "$J/desktop_ready.exe" "$@" <"$J/stdin"
}

# desktop_ready.exe --hold, left running once it says the desktop is held;
# DESKTOP_NOT_READY if it ends before that.
hold_desktop() {
    rm -f /tmp/holder.out
    setsid "$WINE" "$J/desktop_ready.exe" --hold </dev/null >/tmp/holder.out 2>&1 &
    holder=$!
    while kill -0 "$holder" 2>/dev/null && ! grep -q 'desktop held' /tmp/holder.out; do
        busybox usleep 200000
    done
    grep -q 'desktop held' /tmp/holder.out && kill -0 "$holder" 2>/dev/null && return 0
    return "$DESKTOP_NOT_READY"
}

"$WINESERVER" -p
if [ "${1:-}" = --hold ]; then
    until_desktop hold_desktop
    exit
fi

cd "$J/work" || exit 1
set --
while IFS= read -r line; do
    # The dot keeps an argument's trailing newlines from $(...).
    arg=$(printf '%s' "$line" | base64 -d && echo .)
    set -- "$@" "${arg%.}"
done <"$J/args"
until_desktop start_program "$@"
