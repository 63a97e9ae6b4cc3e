#!/bin/sh
# The start.sh of a program run in the virtual machine, booted or restored
# from the saved state: job.sh runs the program, and the files it wrote
# under `out` go onto the output disk with its stdout, stderr and exit code.
J=$(cd "$(dirname "$0")" && pwd)
# The guest's loopback interface, for programs that talk to each other over
# 127.0.0.1 (a live session and its client).
/bin/busybox ip link set lo up 2>/dev/null || /bin/busybox ifconfig lo 127.0.0.1 up 2>/dev/null
sh "$J/job.sh"
rc=$?
mkdir -p /job/out/files && cp -r "$J/work/out/." /job/out/files/
exit $rc
