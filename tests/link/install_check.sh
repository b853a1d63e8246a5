#!/usr/bin/env bash
# make install into a temporary prefix: the programs, translations, the unit, the sysusers file,
# the polkit rule and the desktop entry land where they belong, and systemd accepts the unit.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
fail=0
for f in bin/Halvex_VRQ bin/vrq_initdb lib/systemd/system/halvexvrq.service lib/sysusers.d/halvex.conf \
         lib/tmpfiles.d/halvex.conf share/polkit-1/rules.d/50-halvexvrq.rules \
         share/applications/halvexvrq-gui.desktop lib/halvex/firebird-root/firebird.conf; do
    [[ -e "$prefix/$f" ]] || { echo "missing: $f"; fail=1; }
done
ls "$prefix"/share/halvex/translations/*.qm > /dev/null 2>&1 || { echo "missing: translations"; fail=1; }
[[ ! -e "$prefix/bin/translations" ]] || { echo "a folder among the programs: bin/translations"; fail=1; }
unit="$prefix/lib/systemd/system/halvexvrq.service"
grep -qx "ExecStart=$prefix/bin/Halvex_VRQ --service" "$unit" || { echo "ExecStart wrong"; fail=1; }
grep -q "^Exec=$prefix/bin/Halvex_VRQ --gui$" "$prefix/share/applications/halvexvrq-gui.desktop" ||
    { echo "desktop Exec wrong"; fail=1; }
"$prefix/bin/Halvex_VRQ" --version > /dev/null || { echo "installed program does not run"; fail=1; }
if command -v systemd-analyze > /dev/null; then
    # The unit names its manual page; verify looks it up where this install put it.
    out=$(MANPATH="$prefix/share/man" SYSTEMD_LOG_LEVEL=warning systemd-analyze verify "$unit" 2>&1 || true)
    # Only complaints about this unit count (the host's own units are not ours).
    mine=$(grep -i "halvexvrq" <<< "$out" || true)
    if [[ -n "$mine" ]]; then
        echo "systemd-analyze verify: $mine"
        fail=1
    fi
else
    echo "systemd-analyze not found; unit check skipped"
fi
exit $fail
