#!/bin/sh
# The start.sh of the boot whose state is saved (run-pe's VM runner, "the
# saved, booted state"): it brings Wine's server and the desktop up and
# leaves the desktop held, says so on the console (the host then saves the
# machine), and waits for a job disk, the third, carrying in its last sector
# the word that marks it ready. Every restored run wakes up here: it unpacks
# that job into /job/run and runs its start.sh with the time limit and
# WINEDEBUG the job holds. The file job-disk beside this script gives the
# last sector and the word.
J=$(cd "$(dirname "$0")" && pwd)
if ! sh "$J/job.sh" --hold >/dev/console 2>&1; then
  echo "vmpe: the desktop did not come up for the saved state" >/dev/console
  exit 1
fi
echo "vmpe: warm state up at $(cut -d' ' -f1 /proc/uptime)s" >/dev/console
read -r last magic <"$J/job-disk"
until [ "$(busybox blockdev --flushbufs /dev/vdc; dd if=/dev/vdc bs=512 skip="$last" count=1 2>/dev/null | head -c ${#magic})" = "$magic" ]; do
  busybox usleep 100000
done
mkdir -p /job/run
tar -xf /dev/vdc -C /job/run || echo "vmpe: cannot read job" >/dev/console
WINEDEBUG="$(cat /job/run/wdebug)"
export WINEDEBUG
timeout "$(cat /job/run/timeout)" sh /job/run/start.sh
