# shellcheck shell=bash
# run-pe's virtual-machine runner, sourced by run-pe: where the machine
# cannot run Wine, the program runs in a QEMU i386 virtual machine whose
# image (a Debian i386 kernel, a root filesystem unpacked from Debian's i386
# packages and a ready Wine prefix) is built once into the cache, and whose
# booted state with Wine up is saved once and restored for every run.

PKGS="libc6:i386 libgcc-s1:i386 libwine:i386 wine32:i386 libz-mingw-w64 busybox-static:i386
 libfreetype6:i386 libpng16-16:i386 zlib1g:i386 libbrotli1:i386 fonts-wine
 libfontconfig1:i386 libexpat1:i386 fontconfig-config"
# The kernel modules the guest loads, in this order (guest/init reads the
# list from the image).
MODULES="virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci virtio_blk"
APPLETS="sh ash cat ls mkdir mount umount insmod sleep sync poweroff reboot tar sed
 grep awk head tail cp mv rm ln chmod echo printf test [ true false env timeout dd
 stty date uname ps kill find wc du df tee cut tr sort xargs mdev setsid id touch
 basename dirname readlink realpath stat gzip zcat base64 md5sum dmesg free nproc"
# The guest's /init.
GUEST_INIT=$RUN_PE_DIR/guest/init

need_tools() {
    local missing=() t
    for t in qemu-system-i386 cpio lz4 dpkg-deb apt-get apt-cache tar flock timeout truncate \
        sha256sum; do
        command -v "$t" >/dev/null || missing+=("$t")
    done
    [ ${#missing[@]} -eq 0 ] ||
        die 202 "missing host tools: ${missing[*]} (apt-get install qemu-system-x86 cpio lz4)"
    [ -e /usr/share/seabios/bios-256k.bin ] || [ -e /usr/share/qemu/bios-256k.bin ] ||
        die 202 "missing SeaBIOS (apt-get install seabios)"
}

# Boots the VM. $1 = guest/init's mode (prep or run), $2 = initrd, the rest
# extra QEMU arguments. VM_TIMEOUT, VM_WDEBUG, VM_MONITOR and VM_CONSOLE,
# when set, replace the guest's time limit and WINEDEBUG, the (absent)
# monitor and the console log's path.
boot_vm() {
    local mode=$1 initrd=$2
    shift 2
    local tmo=${VM_TIMEOUT:-$TIMEOUT} wdebug=${VM_WDEBUG:-$WDEBUG}
    timeout --kill-after=10 "$((TIMEOUT + 300))" qemu-system-i386 \
        -nodefaults -no-user-config -nographic -no-reboot \
        -machine pc -accel tcg,thread=multi -cpu max,smap=off -smp "$SMP" -m "$MEM" \
        -kernel "$IMAGE/vmlinuz" -initrd "$initrd" \
        -append "console=ttyS0 quiet loglevel=3 panic=1 mitigations=off nokaslr rdinit=/init vmpe.mode=$mode vmpe.timeout=$tmo vmpe.wdebug=$wdebug" \
        -chardev file,id=con,path="${VM_CONSOLE:-$WORK/console.log}" -serial chardev:con \
        -monitor "${VM_MONITOR:-none}" "$@" </dev/null || return $?
}

# The kernel unpacks the initramfs under emulation, so decompression speed
# matters more than ratio.
compress() { lz4 -q -l -9; }

# Everything that goes into the image, hashed: the image's folder name.
image_key() {
    {
        echo "$IMAGE_VERSION"
        echo "$PKGS"
        echo "$MODULES"
        echo "$APPLETS"
        cat "$GUEST_INIT" "$USER_REG"
    } | sha256sum | cut -c1-16
}

build_base() {
    local dl=$IMAGE/debs root=$IMAGE/root.tmp
    mkdir -p "$dl"
    local kpkg
    kpkg=$(apt-cache depends linux-image-686-pae:i386 |
        awk '/Depends: linux-image-[0-9]/{print $2; exit}')
    [ -n "$kpkg" ] ||
        die 203 "cannot resolve the i386 kernel package (dpkg --add-architecture i386 && apt-get update?)"
    # shellcheck disable=SC2086 # PKGS is a list of words
    progress "downloading $(echo $PKGS | wc -w) packages and $kpkg"
    rm -f "$dl"/*.deb
    # shellcheck disable=SC2086
    (cd "$dl" && apt-get download $PKGS "$kpkg" >/dev/null 2>"$dl/download.log") ||
        { cat "$dl/download.log" >&2; die 203 "apt-get download failed"; }
    (cd "$dl" && ls -1 -- *.deb) >"$IMAGE/packages.txt"

    progress "unpacking $(wc -l <"$IMAGE/packages.txt") packages"
    rm -rf "$root" "$IMAGE/kern.tmp"
    mkdir -p "$root" "$IMAGE/kern.tmp"
    local d
    for d in "$dl"/*.deb; do
        case $(basename "$d") in
            linux-image-*) dpkg-deb -x "$d" "$IMAGE/kern.tmp" ;;
            *) dpkg-deb -x "$d" "$root" ;;
        esac
    done
    cp "$IMAGE"/kern.tmp/boot/vmlinuz-* "$IMAGE/vmlinuz"
    mkdir -p "$root/lib/modules"
    local m f
    for m in $MODULES; do
        f=$(find "$IMAGE/kern.tmp/lib/modules" -name "$m.ko*" | head -n1)
        [ -n "$f" ] || die 203 "kernel module $m not found"
        case $f in
            *.ko) cp "$f" "$root/lib/modules/$m.ko" ;;
            *.ko.xz) xz -dc "$f" >"$root/lib/modules/$m.ko" ;;
            *.ko.zst) zstd -qdc "$f" >"$root/lib/modules/$m.ko" ;;
        esac
        echo "$m" >>"$root/lib/modules/load-order"
    done
    rm -rf "$IMAGE/kern.tmp"

    # libwine's install script turns MinGW's zlib1.dll into a Wine builtin by
    # stamping the builtin marker into its DOS stub; do the same.
    local zin=$root/usr/i686-w64-mingw32/lib/zlib1.dll
    local zout=$root/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll
    [ -f "$zin" ] || die 203 "zlib1.dll missing from libz-mingw-w64"
    { head -c 64 "$zin"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$zin"; } >"$zout"

    # What a headless console run never needs.
    rm -rf "$root"/usr/share/doc "$root"/usr/share/man "$root"/usr/share/lintian \
        "$root"/usr/share/bug "$root"/usr/lib/i386-linux-gnu/gconv \
        "$root"/usr/lib/i386-linux-gnu/wine/x86_64-windows
    command -v i686-w64-mingw32-strip >/dev/null ||
        die 202 "missing i686-w64-mingw32-strip (apt-get install binutils-mingw-w64-i686)"
    progress "stripping Wine's Windows modules"
    find "$root/usr/lib/i386-linux-gnu/wine/i386-windows" -type f ! -name '*.msstyles' \
        ! -name '*16' ! -name '*.vxd' -print0 |
        xargs -0 -r -P2 -n64 i686-w64-mingw32-strip --strip-all

    for d in proc sys dev tmp root run job etc; do mkdir -p "$root/$d"; done
    chmod 1777 "$root/tmp"
    for f in $APPLETS; do ln -sf busybox "$root/bin/$f"; done
    echo 'root:x:0:0:root:/root:/bin/sh' >"$root/etc/passwd"
    echo 'root:x:0:' >"$root/etc/group"
    echo 'vmpe' >"$root/etc/hostname"
    mkdir -p "$root/usr/share/run-pe"
    cp "$USER_REG" "$root/usr/share/run-pe/user.reg"
    cp "$GUEST_INIT" "$root/init"
    chmod 755 "$root/init"

    progress "packing the root filesystem"
    (cd "$root" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc -R 0:0 --quiet) |
        compress >"$IMAGE/base.cpio.tmp"
    mv "$IMAGE/base.cpio.tmp" "$IMAGE/base.cpio"
    rm -rf "$root" "$dl"
}

build_prefix() {
    progress "booting the VM once to create the Wine prefix (the slow part)"
    local img=$WORK/prefix.tar t0=$SECONDS ticker
    truncate -s 1024M "$img"
    (while sleep 20; do progress "  still creating the Wine prefix"; done) &
    ticker=$!
    local rc=0
    boot_vm prep "$IMAGE/base.cpio" -drive file="$img",format=raw,if=virtio,cache=unsafe || rc=$?
    kill "$ticker" 2>/dev/null || true
    wait "$ticker" 2>/dev/null || true
    cp "$WORK/console.log" "$IMAGE/prep-console.log"
    [ $rc = 0 ] || { cat "$WORK/console.log" >&2; die 203 "prefix VM failed"; }
    grep -q 'vmpe: prefix exported' "$WORK/console.log" ||
        { cat "$WORK/console.log" >&2; die 203 "prefix creation failed"; }
    progress "prefix created in $((SECONDS - t0))s; packing the image"
    rm -rf "$WORK/pfx"
    mkdir -p "$WORK/pfx/root"
    tar -xf "$img" -C "$WORK/pfx/root"
    (cd "$WORK/pfx" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc -R 0:0 --quiet) |
        compress >"$IMAGE/prefix.cpio"
    rm -rf "$WORK/pfx" "$img"
    cat "$IMAGE/base.cpio" "$IMAGE/prefix.cpio" >"$IMAGE/initrd.img.tmp"
    mv "$IMAGE/initrd.img.tmp" "$IMAGE/initrd.img"
    rm -f "$IMAGE/base.cpio" "$IMAGE/prefix.cpio"
    touch "$IMAGE/ready"
}

ensure_image() {
    mkdir -p "$IMAGE"
    exec 9>"$IMAGE/lock"
    if ! flock -n 9; then
        progress "waiting for another run-pe building the image in $IMAGE"
        flock 9
    fi
    if [ "$rebuild" = 1 ] || [ ! -e "$IMAGE/ready" ] || [ ! -s "$IMAGE/initrd.img" ] ||
        [ ! -s "$IMAGE/vmlinuz" ]; then
        # A saved state belongs to the image it was booted from.
        rm -rf "$IMAGE/ready" "$IMAGE/initrd.img" "$IMAGE"/warm-*
        progress "building the Wine VM image in $IMAGE (once; a few minutes)"
        build_base
        build_prefix
        progress "image ready"
    fi
    flock -u 9
}

# ------------------------------------------------ the saved, booted state
# Booting the guest, unpacking its root filesystem and bringing Wine up
# (its server, its system services, explorer and the desktop) is most of a
# short run's time. So once per image the guest is booted as for a run, Wine
# is brought up with the desktop held open by `desktop_ready.exe --hold`
# (guest/saved-state.sh, through job.sh), and the whole machine is saved
# (QEMU's migration to a file); a run then restores that state instead of
# booting, and finds its job on a third disk that the saved guest watches
# for. Every run still starts from the same fresh state and is powered off
# after it, as a booted run is. If the state cannot be made or a restored
# run brings back nothing, the run boots as before. RUN_PE_WARM=0 always
# boots.
JOB_DISK_MB=256
JOB_MAGIC=VMPE-JOB-READY
SAVED_STATE_JOB=$RUN_PE_DIR/guest/saved-state.sh
# The saved guest runs under init's time limit for good; each restored job
# has its own (its file `timeout`).
WARM_GUEST_TIMEOUT=1000000

# Restores the saved state with the job folder $1 on the job disk and the
# output disk $2; fails if the job does not fit or QEMU fails.
restore_warm() {
    local job=$1 out=$2 disk=$WORK/job.img size
    size=$((JOB_DISK_MB * 1024 * 1024))
    tar -cf "$disk" -C "$job" . || return 1
    [ "$(stat -c %s "$disk")" -le $((size - 512)) ] || return 1
    truncate -s $((size - 512)) "$disk"
    { printf '%s' "$JOB_MAGIC"; head -c $((512 - ${#JOB_MAGIC})) /dev/zero; } >>"$disk"
    VM_TIMEOUT=$WARM_GUEST_TIMEOUT VM_WDEBUG=-all boot_vm run "$IMAGE/initrd.img" \
        -drive file="$WARM_DIR/boot.img",format=raw,if=virtio,cache=unsafe,readonly=on \
        -drive file="$out",format=raw,if=virtio,cache=unsafe \
        -drive file="$disk",format=raw,if=virtio,cache=unsafe,readonly=on \
        -incoming "exec:lz4 -dcq '$WARM_DIR/state.lz4'"
}

# Makes the saved state once per image (under the image's lock), in
# $IMAGE/warm-KEY; WARM_DIR is set when it is there.
ensure_warm() {
    WARM_DIR=
    [ "$WARM" = 1 ] || return 0
    local key
    key=$({
        echo "$JOB_DISK_MB $MEM $SMP $JOB_MAGIC"
        qemu-system-i386 --version | head -n 1
        sha256sum <"$DESKTOP_EXE"
        cat "$RUN_PE_DIR/job.sh" "$SAVED_STATE_JOB"
    } | sha256sum | cut -c1-16)
    local dir=$IMAGE/warm-$key
    if [ ! -e "$dir/ready" ]; then
        exec 7>"$IMAGE/warm.lock"
        flock 7
        [ -e "$dir/ready" ] || make_warm "$dir" || {
            log "no saved state: this run boots the virtual machine"
            flock -u 7
            return 0
        }
        flock -u 7
    fi
    WARM_DIR=$dir
}

make_warm() {
    local dir=$1 tmp=$1.tmp t0=$SECONDS
    progress "booting the VM once to save its state with Wine up (once per image)"
    rm -rf "$tmp" "$dir"
    mkdir -p "$tmp/job/work"
    cp "$DESKTOP_EXE" "$tmp/job/desktop_ready.exe"
    cp "$RUN_PE_DIR/job.sh" "$tmp/job/job.sh"
    cp "$SAVED_STATE_JOB" "$tmp/job/start.sh"
    echo "$((JOB_DISK_MB * 2048 - 1)) $JOB_MAGIC" >"$tmp/job/job-disk"
    tar -cf "$tmp/boot.img" -C "$tmp/job" .
    truncate -s %1M "$tmp/boot.img"
    truncate -s 512M "$tmp/out.img"
    truncate -s "${JOB_DISK_MB}M" "$tmp/job.img"
    mkfifo "$tmp/mon.in" "$tmp/mon.out"
    cat "$tmp/mon.out" >"$tmp/monitor.log" &
    local reader=$! vm rc=0
    VM_TIMEOUT=$WARM_GUEST_TIMEOUT VM_WDEBUG=-all VM_MONITOR="pipe:$tmp/mon" VM_CONSOLE=$tmp/console.log \
        boot_vm run "$IMAGE/initrd.img" \
        -drive file="$tmp/boot.img",format=raw,if=virtio,cache=unsafe,readonly=on \
        -drive file="$tmp/out.img",format=raw,if=virtio,cache=unsafe \
        -drive file="$tmp/job.img",format=raw,if=virtio,cache=unsafe,readonly=on &
    vm=$!
    local waited=0
    until grep -q 'vmpe: warm state up' "$tmp/console.log" 2>/dev/null; do
        if ! kill -0 "$vm" 2>/dev/null || [ "$waited" -ge 900 ]; then
            kill "$vm" 2>/dev/null || true
            wait "$vm" 2>/dev/null || true
            kill "$reader" 2>/dev/null || true
            cat "$tmp/console.log" >&2 2>/dev/null || true
            log "the VM did not bring Wine up for its saved state"
            rm -rf "$tmp"
            return 1
        fi
        sleep 1
        waited=$((waited + 1))
    done
    progress "Wine up in $((SECONDS - t0))s; saving the state"
    # HMP's migrate waits until the state is written; quit follows it. The
    # guest keeps running while it is saved (a stopped one would be restored
    # stopped), idle but for its watch of the job disk.
    printf '%s\n' 'migrate_set_parameter max-bandwidth 100000' \
        "migrate \"exec:lz4 -1q > '$tmp/state.lz4'\"" 'info migrate' quit >"$tmp/mon.in"
    wait "$vm" || rc=$?
    wait "$reader" 2>/dev/null || true
    if [ "$rc" -ne 0 ] || ! grep -q 'Migration status: completed' "$tmp/monitor.log" ||
        [ ! -s "$tmp/state.lz4" ]; then
        cat "$tmp/monitor.log" >&2
        log "saving the VM's state failed (qemu exit $rc)"
        rm -rf "$tmp"
        return 1
    fi
    rm -f "$tmp/out.img" "$tmp/job.img" "$tmp/mon.in" "$tmp/mon.out"
    rm -rf "$tmp/job"
    mv "$tmp" "$dir"
    touch "$dir/ready"
    progress "state saved in $((SECONDS - t0))s ($(du -m "$dir/state.lz4" | cut -f1) MB)"
}

# One run of the VM, restored or booted; its results in $WORK/out.
run_vm() {
    local how=$1 vmrc=0
    rm -rf "$WORK/out"
    truncate -s 0 "$WORK/out.img" "$WORK/console.log" 2>/dev/null || true
    truncate -s 512M "$WORK/out.img"
    set +e
    if [ "$how" = restore ]; then
        restore_warm "$WORK/job" "$WORK/out.img"
    else
        tar -cf "$WORK/in.img" -C "$WORK/job" . && truncate -s %1M "$WORK/in.img" &&
            boot_vm run "$IMAGE/initrd.img" \
                -drive file="$WORK/in.img",format=raw,if=virtio,cache=unsafe,readonly=on \
                -drive file="$WORK/out.img",format=raw,if=virtio,cache=unsafe
    fi
    vmrc=$?
    set -e
    [ "$VERBOSE" = 1 ] && cat "$WORK/console.log" >&2
    mkdir -p "$WORK/out"
    if ! tar -xf "$WORK/out.img" -C "$WORK/out" 2>/dev/null || [ ! -f "$WORK/out/rc" ]; then
        [ "$VERBOSE" = 1 ] || cat "$WORK/console.log" >&2
        log "VM produced no result ($how, qemu exit $vmrc)"
        return 1
    fi
}

# The virtual-machine runner: the image and its saved state, then the
# program if one is given, restored from that state or else booted.
vm_main() {
    need_tools
    ensure_desktop_ready
    IMAGE=$CACHE_ROOT/$(image_key)
    mkdir -p "$IMAGE"
    WORK=$(mktemp -d "$IMAGE/work.XXXXXX")
    trap 'rm -rf "$WORK"' EXIT
    ensure_image
    ensure_warm
    [ $# -ge 1 ] || exit 0

    local exe=$1
    shift
    [ -f "$exe" ] || die 201 "no such file: $exe"
    stage_job "$WORK/job" "$exe" "$@"
    cp "$RUN_PE_DIR/guest/run.sh" "$WORK/job/start.sh"
    echo "$TIMEOUT" >"$WORK/job/timeout"
    echo "$WDEBUG" >"$WORK/job/wdebug"

    if [ -z "$WARM_DIR" ] || ! run_vm restore; then
        [ -z "$WARM_DIR" ] || log "booting the VM instead"
        run_vm boot || die 204 "VM produced no result"
    fi
    bring_back "$WORK/out/files"
    cat "$WORK/out/stdout"
    cat "$WORK/out/stderr" >&2
    exit "$(cat "$WORK/out/rc")"
}
