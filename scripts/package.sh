#!/usr/bin/env bash
# Builds the Debian package from a built tree without compiling anything:
# OUT/halvex-vorqen_<version>_<arch>.deb, halvex-vorqen-dbgsym_<version>_<arch>.deb, .buildinfo and .changes.
# usage: scripts/package.sh [BUILD [OUT]]   (OUT defaults to BUILD/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
out=${2:-$build/package}
command -v dpkg-buildpackage > /dev/null || {
    echo "package: dpkg-buildpackage not found (apt-get install debhelper devscripts)" >&2
    exit 1
}
# dpkg-buildpackage writes beside the folder it builds in, and debhelper writes into debian/:
# build from a copy of debian/ one level below OUT.
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$out/halvex-vorqen
rm -rf "$stage"
rm -f "$out"/halvex-vorqen*_*.deb "$out"/halvex-vorqen_*.changes "$out"/halvex-vorqen_*.buildinfo
mkdir -p "$stage"
cp -a "$root/debian" "$stage/"
cd "$stage"
VRQ_BUILD_DIR=$build dpkg-buildpackage -b -us -uc
ls -l "$out"/halvex-vorqen*_*.deb
