# Shared by the scripts: where the project is, how many jobs to build with, and installing the
# Debian packages a step needs.
TOVAN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TOVAN_JOBS_PARALLEL=${TOVAN_JOBS_PARALLEL:-$(nproc 2>/dev/null || echo 2)}

tovan_missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            printf '%s\n' "$package"
    done
}

# The foreign architectures among "$@" (i386 of wine32:i386) that dpkg does not know yet.
tovan_missing_architectures() {
    local package architecture
    for package in "$@"; do
        [[ $package == *:* ]] || continue
        architecture=${package##*:}
        dpkg --print-foreign-architectures 2>/dev/null | grep -qx "$architecture" ||
            printf '%s\n' "$architecture"
    done
}

# Installs what is missing when run as root (adding the foreign architectures that a package
# name such as wine32:i386 asks for); otherwise prints every command to run first and fails.
tovan_require_packages() {
    local missing architectures architecture
    missing=$(tovan_missing_packages "$@" | sort -u | tr '\n' ' ')
    [ -z "${missing// /}" ] && return 0
    architectures=$(tovan_missing_architectures $missing | sort -u | tr '\n' ' ')
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Run as root, then try again:" >&2
        for architecture in $architectures; do
            echo "  dpkg --add-architecture $architecture" >&2
        done
        echo "  apt-get update" >&2
        echo "  apt-get install -y ${missing% }" >&2
        return 1
    fi
    for architecture in $architectures; do
        dpkg --add-architecture "$architecture" || return 1
    done
    echo "Installing: $missing"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq || return 1
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# The packages every build needs.
TOVAN_BASE_PACKAGES=(cmake ninja-build g++ make pkg-config libboost-dev libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev libsndfile1-dev)

# tovan_configure BUILD_DIR [cmake arguments...]
tovan_configure() {
    local dir=$1
    shift
    mkdir -p "$dir" # a fresh clone has no build/ for the log beside it
    cmake -S "$TOVAN_ROOT" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || {
        cat "$dir.configure.log"
        return 1
    }
}

# The Python interpreter that the Python package is built for and tested with: the system's,
# which has the distribution's numpy (python3-numpy), before any other python3 on the PATH.
tovan_python() {
    command -v /usr/bin/python3 || command -v python3
}

tovan_build() {
    cmake --build "$1" --parallel "$TOVAN_JOBS_PARALLEL"
}
