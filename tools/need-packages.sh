# Sourced by the set-up scripts: need_packages PACKAGE... installs, through apt-get, the Debian
# packages of the list that are not installed yet, with sudo when not run as root, and says which.
# On a machine without dpkg it installs nothing and the build finds out what is missing.
need_packages() {
    command -v dpkg >/dev/null 2>&1 || { echo "not a Debian machine: make sure these are installed: $*"; return 0; }
    local missing=() p
    for p in "$@"; do
        dpkg -s "$p" 2>/dev/null | grep -qx 'Status: install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || { echo "missing, and no sudo to install them: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "installing with apt-get: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
