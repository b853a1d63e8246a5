# shellcheck shell=bash
# Sourced by the scripts that run a service for the tests (with or without `set -e`):
# processes recorded in pid files.

# True while the process of the pid file runs.
alive() { [[ -s "$1" ]] && kill -0 "$(cat "$1")" 2>/dev/null; }

# Stops the process of the pid file (TERM, then KILL after `tenths` tenths of a second,
# default 50) and removes the file.
stop_pidfile() {
    local file=$1 tenths=${2:-50} pid
    if alive "$file"; then
        pid=$(cat "$file")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq "$tenths"); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$file"
    return 0
}
