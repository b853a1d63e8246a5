#!/usr/bin/env bash
# Creates an embedded demo site when there is none and starts the server.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build/bin"
work=${HALVEX_WORK_FOLDER:-$bin}
site="$work/site"
mkdir -p "$work"

# A server already running on this work folder keeps it: a second start would rewrite
# [ComPorts] for new simulators and then be refused as a second copy, breaking the first's
# serial stations. A server's work folder is its HALVEX_WORK_FOLDER, else its program's folder.
running_server() {
    local exe pid folder want
    want=$(realpath -m "$work")
    for exe in /proc/[0-9]*/exe; do
        [[ $(readlink "$exe" 2>/dev/null) == */Halvex_VRQ ]] || continue
        pid=${exe#/proc/}
        pid=${pid%/exe}
        folder=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^HALVEX_WORK_FOLDER=//p')
        [[ -n $folder ]] || folder=$(dirname "$(readlink "$exe")")
        [[ $(realpath -m "$folder") == "$want" ]] && { echo "$pid"; return 0; }
    done
    return 1
}
if pid=$(running_server); then
    echo "run: a server already runs on $work (process $pid); nothing started"
    exit 1
fi

if [[ -x "$bin/vrq_initdb" && ! -f "$site/halvexdatav2.GDB" ]]; then
    echo "run: creating a demo site in $site"
    "$bin/vrq_initdb" --site "$site" --admin ADMIN:ADMIN --demo
fi
if [[ -f "$site/halvexdatav2.GDB" ]]; then
    grep -qi '^LinkPath=' "$work/halvex.ini" 2>/dev/null ||
        printf '[Database]\r\nLinkPath=%s/\r\n' "$site" >> "$work/halvex.ini"
fi
# The demo site encodes on the simulated reader even where pcscd lists a real one.
grep -qi '^Backend=' "$work/halvex.ini" 2>/dev/null ||
    printf '[Contactless]\r\nBackend=sim\r\n' >> "$work/halvex.ini"

args=("$@")
args=("${args[@]:1}")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "run: no display found; running offscreen and unattended (stop with Ctrl+C)"
    export QT_QPA_PLATFORM=offscreen VRQ_UNATTENDED=1
    args+=("/MAXIMIZE")
fi
export HALVEX_WORK_FOLDER="$work"

# The demo's serial station D1 is on COM port 1: an encoder simulator on a pseudo-terminal; a
# second one on COM port 2 is left for a station of the user's own. Both stop when the server
# ends. The contactless station D3 uses the simulated reader.
ini_set() { # section key value: replaces or adds one line of halvex.ini
    python3 - "$work/halvex.ini" "$1" "$2" "$3" <<'PY'
import sys, re
path, section, key, value = sys.argv[1:]
try:
    text = open(path, newline='').read()
except FileNotFoundError:
    text = ''
lines = text.replace('\r\n', '\n').split('\n') if text else []
out, in_sec, done = [], False, False
for line in lines:
    if line.strip().startswith('['):
        if in_sec and not done:
            out.append(f'{key}={value}'); done = True
        in_sec = line.strip().lower() == f'[{section.lower()}]'
    elif in_sec and line.split('=', 1)[0].strip().lower() == key.lower():
        if not done:
            out.append(f'{key}={value}'); done = True
        continue
    out.append(line)
if not done:
    if not in_sec:
        out.append(f'[{section}]')
    out.append(f'{key}={value}')
open(path, 'w', newline='').write('\r\n'.join(l for l in out if l != '') + '\r\n')
PY
}
# Each simulator writes its terminal's path as its first line; it is read with a time limit.
sim_pids=()
start_sim() { # COM port number
    local out="$work/encoder-sim-COM$1.txt" pty=""
    "$bin/vrq_encoder_sim" >"$out" 2>&1 &
    sim_pids+=($!)
    for _ in $(seq 100); do
        pty=$(head -n 1 "$out" 2>/dev/null || true)
        [[ -n "$pty" ]] && break
        sleep 0.1
    done
    if [[ "$pty" == /dev/* ]]; then
        ini_set ComPorts "COM$1" "$pty"
        echo "run: encoder simulator on $pty (COM$1)"
    else
        echo "run: the encoder simulator for COM$1 did not start: $pty" >&2
    fi
}
stop_sims() {
    local p
    for p in "${sim_pids[@]}"; do
        kill -TERM "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
}
if [[ -x "$bin/vrq_encoder_sim" ]]; then
    start_sim 1 # the demo's station D1
    start_sim 2 # free for a station of your own
fi
if [[ ! -f "$work/demo-cards.json" ]]; then
    printf '{"readers":[{"port":0,"card":{"type":2,"serial":"04A1B2C3"}}]}' > "$work/demo-cards.json"
fi
ini_set Contactless Backend sim
ini_set Contactless SimCardFile "$work/demo-cards.json"

# The tools find this site by the work folder, as the server does.
tools="$build/bin"
[[ "$work" != "$bin" ]] && tools="HALVEX_WORK_FOLDER=$work $build/bin"
cat <<HINT
run: work folder $work; log on as ADMIN with the password ADMIN (on a new demo site).
run: in another terminal, from $root:
run:   $tools/vrq_admin station list
run:   $tools/vrq_admin station add FD2 --type 1 --port 2 --baud 19200   (COM2 is free)
run:   $tools/vrq_admin station test FD2
run:   $tools/vrq_station --station FD2 status
HINT

started=$SECONDS
"$bin/Halvex_VRQ" "${args[@]}" &
server_pid=$!
trap 'kill -TERM "$server_pid" 2>/dev/null' INT TERM
status=0
wait "$server_pid" || status=$?
wait "$server_pid" 2>/dev/null || true
stop_sims
# A server that ended at once did not get far: show why.
if ((SECONDS - started <= 10)); then
    # shellcheck disable=SC2012 # the newest of a few fixed names
    log=$(ls -t "${HALVEX_DEBUG_FOLDER:-$work}"/DebugLogMessage_*.txt 2>/dev/null | head -n 1 || true)
    echo "run: the server ended after $((SECONDS - started)) s with exit code $status" >&2
    if [[ -n $log ]]; then
        echo "run: the end of $log:" >&2
        tail -n 20 "$log" >&2
    fi
fi
exit "$status"
