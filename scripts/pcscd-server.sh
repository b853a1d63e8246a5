#!/usr/bin/env bash
# pcscd with the virtual reader (vsmartcard's vpcd) for the contactless card tests.
#   start: runs pcscd in the foreground with a reader.conf.d of its own that holds only the
#          virtual reader (two slots, 127.0.0.1:35963 and :35964 for the fake card program),
#          and prints `export VAR=value` lines on stdout; idempotent.
#   stop:  stops the pcscd it started, by its pid.
# pcscd's socket is fixed (/run/pcscd/pcscd.comm), so there is one per machine: a pcscd that is
# already answering with the virtual reader is used as it is and never stopped here.
# Everything but the export lines goes to stderr.
set -uo pipefail

dir=${VRQ_PCSCD_DIR:-/tmp/vrq-pcscd}
port=35963
driver=/usr/lib/pcsc/drivers/serial/libifdvpcd.so

log() { echo "pcscd-server: $*" >&2; }

. "$(dirname "${BASH_SOURCE[0]}")/pidfile.sh"

# Both slots of the virtual reader wait for their card.
listening() {
    [[ -n "$(ss -Hltn "sport = :$port" 2>/dev/null)" &&
        -n "$(ss -Hltn "sport = :$((port + 1))" 2>/dev/null)" ]]
}

print_exports() {
    echo "export VRQ_PCSC_READY=1"
    echo "export VRQ_VPCD_PORT=$port"
}

start() {
    if [[ ! -x /usr/sbin/pcscd || ! -f "$driver" ]]; then
        log "pcscd or the virtual reader driver is not installed (packages pcscd, vsmartcard-vpcd)"
        return 0
    fi
    if listening; then
        print_exports
        return 0
    fi
    if pgrep -x pcscd >/dev/null; then
        log "another pcscd runs without the virtual reader; the PC/SC tests will skip"
        return 0
    fi
    mkdir -p "$dir/reader.conf.d"
    printf 'FRIENDLYNAME "Virtual PCD"\nDEVICENAME /dev/null:0x%X\nLIBPATH %s\nCHANNELID 0x%X\n' \
        "$port" "$driver" "$port" > "$dir/reader.conf.d/vpcd"
    mkdir -p /run/pcscd
    /usr/sbin/pcscd -f -c "$dir/reader.conf.d" > "$dir/pcscd.log" 2>&1 &
    echo $! > "$dir/pcscd.pid"
    for _ in $(seq 100); do
        listening && break
        alive "$dir/pcscd.pid" || break
        sleep 0.1
    done
    if ! listening; then
        log "did not start, see $dir/pcscd.log"
        stop
        return 0
    fi
    print_exports
}

stop() {
    stop_pidfile "$dir/pcscd.pid"
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
