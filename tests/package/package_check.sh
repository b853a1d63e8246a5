#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it: lintian, the files the install
# rules promise, stripped programs with their debug symbols in -dbgsym, one version, and the
# maintainer scripts' service steps (there is no systemd here to run them).
# usage: package_check.sh BUILD OUT VERSION
set -euo pipefail
build=$1
out=$2
version=$3
root=$(cd "$(dirname "$0")/../.." && pwd)

for tool in dpkg-buildpackage lintian; do
    if ! command -v "$tool" > /dev/null; then
        echo "SKIP: $tool not found (scripts/packages.txt installs it)"
        exit 77
    fi
done

# Lintian tags accepted, each with its reason; any other error or warning fails.
declare -A accepted=(
    [initial-upload-closes-no-bugs]="the package is not uploaded to Debian: there is no ITP bug to close"
)

fail=0
bad() {
    echo "FAIL: $*"
    fail=1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DEB_BUILD_OPTIONS DEB_BUILD_PROFILES
if ! timeout 240 bash "$root/scripts/package.sh" "$build" "$out" > "$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    echo "FAIL: the package was not built (log above)"
    exit 1
fi
deb=$out/halvex-vorqen_${version}-1_$(dpkg --print-architecture).deb
dbgsym=$out/halvex-vorqen-dbgsym_${version}-1_$(dpkg --print-architecture).deb
changes=$out/halvex-vorqen_${version}-1_$(dpkg --print-architecture).changes
for f in "$deb" "$dbgsym" "$changes"; do
    [[ -f $f ]] || { echo "FAIL: not built: $f"; ls -l "$out"; exit 1; }
done

# --- Version: the project's, the package's (revision 1) and what the program says.
[[ $(dpkg-deb -f "$deb" Version) == "$version-1" ]] || bad "package version $(dpkg-deb -f "$deb" Version)"
said=$(QT_QPA_PLATFORM=offscreen "$build/bin/Halvex_VRQ" --version)
[[ $said == "Halvex_VRQ $version "* ]] || bad "Halvex_VRQ --version says: $said"

# --- lintian
lintian --tag-display-limit 0 --fail-on none "$changes" > "$work/lintian.txt" 2> "$work/lintian.err" ||
    { cat "$work/lintian.err"; bad "lintian did not run"; }
while read -r severity _ tag _; do
    case $severity in
    E: | W:)
        if [[ -n ${accepted[$tag]:-} ]]; then
            echo "lintian: accepted $tag (${accepted[$tag]})"
        else
            bad "lintian $severity $tag"
        fi
        ;;
    esac
done < "$work/lintian.txt"
cat "$work/lintian.txt"

# --- What the install rules promise.
dpkg-deb -c "$deb" | awk '{ p = $6; sub(/^\./, "", p); print substr($1, 1, 1), p, $8 }' \
    > "$work/contents"
has() { awk -v p="$1" '$2 == p { found = 1 } END { exit !found }' "$work/contents"; }
for f in /usr/bin/Halvex_VRQ /usr/bin/vrq_admin /usr/bin/vrq_initdb /usr/bin/vrq_station \
    /lib/systemd/system/halvexvrq.service /usr/lib/sysusers.d/halvex.conf \
    /usr/lib/tmpfiles.d/halvex.conf /usr/share/polkit-1/rules.d/50-halvexvrq.rules \
    /usr/share/applications/halvexvrq-gui.desktop /usr/share/icons/hicolor/scalable/apps/halvexvrq.svg \
    /usr/lib/halvex/firebird-root/firebird.conf /usr/share/doc/halvex-vorqen/copyright \
    /usr/share/doc/halvex-vorqen/changelog.Debian.gz; do
    has "$f" || bad "missing: $f"
done
for qm in "$build"/bin/translations/*.qm; do
    has "/usr/share/halvex/translations/$(basename "$qm")" || bad "missing translation: $(basename "$qm")"
done
# Programs only in /usr/bin, each with its manual page.
while read -r type path _; do
    [[ $path == /usr/bin/?* ]] || continue
    [[ $type == - ]] || bad "not a program in /usr/bin: $path"
    has "/usr/share/man/man1/$(basename "$path").1.gz" || bad "no manual page for $path"
done < "$work/contents"

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
# The engine's root links only to runtime files: a target in a folder a -dev package shares would
# break when that package is removed (and drags development files into the installed layout).
while read -r type path _; do
    [[ $type == l && $path == /usr/lib/halvex/* ]] || continue
    target=$(readlink "$work/root$path")
    [[ $target != /* ]] || bad "absolute link (dh_link makes them relative): $path"
    resolved=$(realpath -m -s "$(dirname "$path")/$target")
    [[ -e $resolved ]] || { bad "link to nothing: $path -> $resolved"; continue; }
    owners=$(dpkg-query -S "$resolved" 2> /dev/null | sed 's/: .*//') || owners=
    [[ -n $owners ]] || bad "link to a file of no package: $path -> $resolved"
    [[ ! $owners =~ -dev(:|,|$) ]] || bad "link into a development package: $path -> $resolved ($owners)"
done < "$work/contents"

# The unpacked programs take the package's engine root (FIREBIRD unset) and make a site on the
# embedded engine; the multiarch folder stands in for the real one, so the root's links resolve.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
ln -s "/usr/lib/$multiarch" "$work/root/usr/lib/$multiarch"
if ! env -u FIREBIRD HALVEX_WORK_FOLDER="$work/work/" QT_QPA_PLATFORM=offscreen VRQ_UNATTENDED=1 \
    timeout 60 "$work/root/usr/bin/vrq_initdb" --site "$work/site-db" > "$work/initdb.txt" 2>&1 ||
    [[ ! -f $work/site-db/halvexdatav2.GDB ]]; then
    cat "$work/initdb.txt"
    bad "the unpacked vrq_initdb could not make a site on the package's engine root"
fi

# Unit and desktop entry name the installed program; the entry's icon is the one installed.
grep -qx "ExecStart=/usr/bin/Halvex_VRQ --service" "$work/root/lib/systemd/system/halvexvrq.service" ||
    bad "unit ExecStart"
desktop=$work/root/usr/share/applications/halvexvrq-gui.desktop
grep -qx "Exec=/usr/bin/Halvex_VRQ --gui" "$desktop" || bad "desktop Exec"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ -n $icon ]] && has "/usr/share/icons/hicolor/scalable/apps/$icon.svg" || bad "desktop Icon=$icon"

# Stripped programs whose debug symbols are in -dbgsym, found by build ID.
ids=" $(dpkg-deb -f "$dbgsym" Build-Ids) "
for program in "$work"/root/usr/bin/*; do
    name=$(basename "$program")
    ! readelf -S "$program" | grep -q '\.debug_info\|\.symtab' || bad "$name is not stripped"
    id=$(readelf -n "$program" | sed -n 's/.*Build ID: //p')
    [[ -n $id && $ids == *" $id "* ]] || bad "$name: build ID '$id' not in -dbgsym"
done

# Fields.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *firebird3.0-server-core* ]] || bad "Depends lacks the engine: $depends"
[[ $(dpkg-deb -f "$deb" Recommends) == "polkitd, qt6-qpa-plugins" ]] ||
    bad "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# --- Maintainer scripts.
dpkg-deb -e "$deb" "$work/control"
ctl=$work/control
for s in postinst prerm postrm; do
    [[ -f $ctl/$s ]] && sh -n "$ctl/$s" || bad "$s missing or not valid sh"
done
# Install enables (and starts; the unit's condition keeps it idle without a site), upgrade
# restarts, removal stops; the user exists before tmpfiles hands it folders.
grep -q "deb-systemd-helper enable 'halvexvrq.service'" "$ctl/postinst" || bad "postinst does not enable"
grep -q "_dh_action=restart" "$ctl/postinst" &&
    grep -q "deb-systemd-invoke \$_dh_action .*'halvexvrq.service'" "$ctl/postinst" ||
    bad "postinst does not restart on upgrade"
grep -q "deb-systemd-invoke stop .*'halvexvrq.service'" "$ctl/prerm" || bad "prerm does not stop"
# A backup runs when its timer says, not because the package was installed or upgraded.
! grep -q "deb-systemd-invoke \$_dh_action .*'halvexvrq-backup.service'" "$ctl/postinst" ||
    bad "postinst starts a backup"
users=$(grep -n "systemd-sysusers .*halvex.conf" "$ctl/postinst" | cut -d: -f1 || true)
folders=$(grep -n "systemd-tmpfiles .*--create halvex.conf" "$ctl/postinst" | cut -d: -f1 || true)
[[ -n $users && -n $folders && $users -lt $folders ]] ||
    bad "postinst: sysusers ($users) before tmpfiles ($folders)"
# Outside debhelper's own sections no failure is hidden.
for s in postinst prerm postrm; do
    own=$(awk '/^# Automatically added by/ { skip = 1 } !skip { print } /^# End automatically added/ { skip = 0 }' \
        "$ctl/$s" | grep -n '|| *true' || true)
    [[ -z $own ]] || bad "$s hides failures: $own"
done
# Purge keeps the site and says where it is. Run against a stand-in root with stubs for the
# service tools, so this host's systemd state is not touched.
mkdir -p "$work/site/var/lib/halvex" "$work/stubs"
printf '[Database]\r\nUSE_MULTI_DB=Yes\r\nLinkPath=/srv/halvex/harbour/\r\nLINKPATH1=/srv/halvex/lodge/\r\n' \
    > "$work/site/var/lib/halvex/halvex.ini"
for t in deb-systemd-helper deb-systemd-invoke systemctl; do
    printf '#!/bin/sh\nexit 0\n' > "$work/stubs/$t"
    chmod +x "$work/stubs/$t"
done
if said=$(PATH="$work/stubs:$PATH" DPKG_ROOT="$work/site" sh "$ctl/postrm" purge 2>&1); then
    for w in /var/lib/halvex /srv/halvex/harbour/ /srv/halvex/lodge/; do
        [[ $said == *"$w"* ]] || bad "purge does not name $w: $said"
    done
else
    bad "postrm purge failed: $said"
fi
[[ -f $work/site/var/lib/halvex/halvex.ini ]] || bad "postrm purge removed the site's settings"
! grep -Eq 'rm .*/var/lib/halvex' "$ctl/postrm" || bad "postrm removes /var/lib/halvex"

echo "Installed-Size: $(dpkg-deb -f "$deb" Installed-Size) KiB; .deb $(stat -c %s "$deb") bytes;" \
    "-dbgsym $(stat -c %s "$dbgsym") bytes"
exit $fail
