# shellcheck shell=bash
# What ./dev installs, sourced by it: the Debian packages each command
# needs, installed only where the machine lacks them (apt's output in
# build/apt.log), and cpp-httplib's header fetched from Debian's archive.
# Needs ROOT, the checkout's root.

# What each command needs from Debian. The demo and the other runs of
# deckhost need only the i686 compiler and deckhost's libraries; the tests
# add the test libraries, the MinGW and clang toolchains, the DLL checks'
# tools and the Windows runner. Packages for 32-bit programs depend on the
# machine: see runs_32bit below.
RUN_PACKAGES=(cmake ninja-build g++ g++-multilib nlohmann-json3-dev libcli11-dev gnuplot-nox dpkg-dev)
NATIVE_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libgeographiclib-dev libbenchmark-dev)
FUZZ_PACKAGES=(cmake ninja-build clang libclang-rt-14-dev nlohmann-json3-dev libcli11-dev dpkg-dev)
WINDOWS_PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-i686-posix googletest python3 python3-pefile
    nlohmann-json3-dev libcli11-dev dpkg-dev)
# The live page's browser test.
BROWSER_PACKAGES=(chromium chromium-driver python3-selenium)
# The programs scenario writers check their files and read deckhost's results
# with: a JSON Schema validator and a JUnit reader from Debian; Node.js for
# the npm clients (tests/clients), where the machine has no Node.js of its own.
CLIENT_PACKAGES=(python3-jsonschema python3-junitparser)
NODE_PACKAGES=(nodejs npm)
TEST_PACKAGES=("${RUN_PACKAGES[@]}" libgtest-dev:i386 libgmock-dev:i386 python3
    "${NATIVE_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${BROWSER_PACKAGES[@]}"
    "${CLIENT_PACKAGES[@]}")
# Where the kernel runs 32-bit programs, i686 programs run directly and
# Windows programs under Debian's own Wine. Elsewhere qemu-user runs the
# former and tools/run-pe/run-pe boots a QEMU i386 virtual machine for the latter.
EMULATED_RUN_PACKAGES=(qemu-user)
WINE_PACKAGES=(wine wine32:i386)
VM_PACKAGES=(qemu-system-x86 seabios cpio lz4)

APT_LOG=$ROOT/build/apt.log

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Whether this machine's kernel runs 32-bit x86 programs: a tiny i686
# program, built once under build/, is run each time, so that a build folder
# carried to a machine of the other kind is still answered truly.
runs_32bit() {
    local probe=$ROOT/build/i686-probe
    if [ ! -x "$probe/probe" ]; then
        mkdir -p "$probe"
        printf 'int main(void) { return 0; }\n' >"$probe/probe.c"
        # Without the i686 compiler nothing is known yet: ask again later.
        gcc -m32 -o "$probe/probe" "$probe/probe.c" >/dev/null 2>&1 || return 1
    fi
    "$probe/probe" >/dev/null 2>&1
}

package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"
}

# Installs, with one line per stage on the terminal, the packages given that
# the machine lacks. apt's own output goes to build/apt.log; on failure its
# last lines are shown.
install_packages() {
    local missing=() package start=$SECONDS
    for package in "$@"; do
        package_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    mkdir -p "$(dirname "$APT_LOG")"
    echo "dev: installing ${missing[*]}" >&2
    if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "dev: adding the i386 architecture" >&2
        as_root dpkg --add-architecture i386 >>"$APT_LOG" 2>&1
    fi
    if ! { as_root apt-get update -q &&
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            "${missing[@]}"; } >>"$APT_LOG" 2>&1; then
        echo "dev: the install failed; the end of $APT_LOG:" >&2
        tail -n 20 "$APT_LOG" >&2
        return 1
    fi
    echo "dev: installed in $((SECONDS - start)) s (apt's output: build/apt.log)" >&2
}

# cpp-httplib, deckhost's HTTP server, as its single header. Debian's
# libcpp-httplib-dev splits the library into a header and a 64-bit shared
# library, which neither the i686 nor the MinGW build can link; Debian's
# source package holds the header whole. It is fetched once with apt (which
# checks it against the archive's signed index, with Debian's patches
# applied) into build/third_party/, through a source list of the project's
# own: the machine's apt sources are not touched.
HTTPLIB_DIR=$ROOT/build/third_party/cpp-httplib

fetch_httplib() {
    [ -f "$HTTPLIB_DIR/httplib.h" ] && return 0
    local work=$ROOT/build/third_party/apt-source start=$SECONDS
    echo "dev: fetching cpp-httplib's source from Debian's archive" >&2
    rm -rf "$work"
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
    cat >"$work/source.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    local apt_options=(-q -o "Dir::Etc::SourceList=$work/source.sources" -o Dir::Etc::SourceParts=/dev/null
        -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
    if ! { apt-get "${apt_options[@]}" update &&
        (cd "$work/src" && apt-get "${apt_options[@]}" source cpp-httplib); } >>"$APT_LOG" 2>&1; then
        echo "dev: cpp-httplib's source could not be fetched; the end of $APT_LOG:" >&2
        tail -n 20 "$APT_LOG" >&2
        return 1
    fi
    local header
    header=$(find "$work/src" -mindepth 2 -maxdepth 2 -name httplib.h | head -n 1)
    if [ -z "$header" ]; then
        echo "dev: cpp-httplib's source holds no httplib.h" >&2
        return 1
    fi
    mkdir -p "$HTTPLIB_DIR"
    cp "$header" "$HTTPLIB_DIR/httplib.h"
    cp "$(dirname "$header")/LICENSE" "$HTTPLIB_DIR/LICENSE"
    rm -rf "$work"
    echo "dev: cpp-httplib fetched in $((SECONDS - start)) s" >&2
}

# What deckhost and navcalc need to build and run here.
install_for_runs() {
    install_packages "${RUN_PACKAGES[@]}" || return 1
    fetch_httplib || return 1
    runs_32bit || install_packages "${EMULATED_RUN_PACKAGES[@]}"
}

# What the Windows programs need to run here (tools/run-pe/run-pe): Wine itself, or
# the virtual machine's tools, whose guest packages come from the i386
# archive.
windows_runner_packages() {
    if runs_32bit; then
        echo "${WINE_PACKAGES[@]}"
    else
        echo "${VM_PACKAGES[@]}"
    fi
}

# The npm clients, at the versions tests/clients/package-lock.json pins,
# installed again only when the lock file changes.
CLIENTS_DIR=$ROOT/tests/clients

install_npm_clients() {
    if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
        install_packages "${NODE_PACKAGES[@]}" || return 1
    fi
    local stamp=$CLIENTS_DIR/node_modules/.package-lock.json start=$SECONDS
    [ -f "$stamp" ] && [ ! "$CLIENTS_DIR/package-lock.json" -nt "$stamp" ] && return 0
    echo "dev: installing the npm clients of tests/clients" >&2
    mkdir -p "$(dirname "$APT_LOG")"
    if ! (cd "$CLIENTS_DIR" && npm ci --no-audit --no-fund >>"$APT_LOG" 2>&1) ||
        [ ! -f "$stamp" ]; then
        echo "dev: npm ci failed; the end of $APT_LOG:" >&2
        tail -n 20 "$APT_LOG" >&2
        return 1
    fi
    echo "dev: npm clients installed in $((SECONDS - start)) s" >&2
}

install_for_tests() {
    install_packages "${TEST_PACKAGES[@]}" || return 1
    install_npm_clients || return 1
    fetch_httplib || return 1
    runs_32bit || install_packages "${EMULATED_RUN_PACKAGES[@]}" || return 1
    # shellcheck disable=SC2046
    # The i386 packages above have added the i386 architecture, which the
    # virtual machine's image also needs for its guest packages.
    install_packages $(windows_runner_packages)
}
