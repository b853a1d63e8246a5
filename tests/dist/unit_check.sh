#!/usr/bin/env bash
# usage: unit_check.sh UNIT-FILE
# The unit's exposure as systemd rates it stays at 3.0 or below. (That systemd knows every
# directive is checked on the installed unit by tests/link/install_check.sh.)
# Exits 77 (skipped) where systemd-analyze is missing.
unit=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "skipped: systemd-analyze is not installed here"
  exit 77
fi
systemd-analyze security --offline=yes --threshold=30 "$unit" 2>&1 | grep -E '✗|Overall'
status=${PIPESTATUS[0]}
if [[ $status -ne 0 ]]; then
  echo "FAIL: exposure of $unit above 3.0 (status $status)"
  exit 1
fi
exit 0
