# shellcheck shell=bash
# Scratch Debian roots for the installation tests (sourced by them).
#
# A base root is made once with debootstrap (minbase, with make) and kept
# as a tar file in the cache folder ($VELKOR_CACHE, else /var/cache/velkor);
# each test unpacks a fresh copy of it. Downloaded packages are kept in
# the cache too, so a rerun installs them again without fetching them.
# Everything that is mounted for a root (proc, a few device files, the
# package cache) is mounted in a mount namespace of its own, so it goes
# away with the command; a root is removed only when nothing is mounted
# in it.
suite=${VELKOR_SUITE:-bookworm}
mirror=${VELKOR_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${VELKOR_CACHE:-/var/cache/velkor}

# Exits 0 with a note when this machine cannot make roots.
require_root_tools() {
    local name=$1
    if [ "$(id -u)" -ne 0 ]; then echo "$name: skipped: needs root (debootstrap, chroot)"; exit 0; fi
    for tool in debootstrap unshare chroot flock; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/setup test installs it)"; exit 1; }
    done
}

# The cached base root, made on first use.
base_root() {
    local tarball=$cache/$suite-minbase.tar
    mkdir -p "$cache/archives/partial"
    (
        flock 9
        [ -s "$tarball" ] && exit 0
        local dir=$cache/$suite-minbase.tmp
        rm -rf --one-file-system "$dir"
        echo "making a $suite root with debootstrap (once; kept in $cache)" >&2
        unshare --mount --propagation private \
            debootstrap --variant=minbase --include=make "$suite" "$dir" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
            { echo "debootstrap failed; see $cache/debootstrap.log" >&2; exit 1; }
        tar -C "$dir" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
        rm -rf --one-file-system "$dir"
    ) 9>"$cache/lock"
    echo "$tarball"
}

# Unpacks a fresh root into DIR (made empty first).
fresh_root() {
    local dir=$1 tarball
    tarball=$(base_root) || return 1
    mkdir -p "$dir"
    tar -C "$dir" -xf "$tarball"
    cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
}

# Runs COMMAND... as root inside ROOT, with proc, the device files a
# build and apt need (a private devpts) and the package cache mounted.
in_root() {
    local root=$1
    shift
    # shellcheck disable=SC2016 # the inner shell expands them
    unshare --mount --propagation private -- sh -ec '
        root=$1 cache=$2
        shift 2
        mount -t proc proc "$root/proc"
        for node in null zero full random urandom tty; do
            [ -e "$root/dev/$node" ] || touch "$root/dev/$node"
            mount --bind "/dev/$node" "$root/dev/$node"
        done
        mkdir -p "$root/dev/pts" "$root/var/cache/apt/archives"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
        mount --bind "$cache/archives" "$root/var/cache/apt/archives"
        exec chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 "$@"' sh "$root" "$cache" "$@"
}

# Runs COMMAND... (a function too) holding the lock of the package cache,
# which roots made at the same time share.
with_apt_lock() {
    ( flock 8; "$@" ) 8>"$cache/apt.lock"
}

# Removes ROOT, unless something is still mounted in it.
remove_root() {
    local root=$1
    [ -n "$root" ] && [ -d "$root" ] || return 0
    if grep -qF " $root/" /proc/mounts; then
        echo "not removing $root: something is still mounted in it" >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
}
