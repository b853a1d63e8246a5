#!/usr/bin/env bash
# usage: unit_check.sh UNIT-FILE
# Every directive of the unit is one systemd knows, and its exposure stays at 3.0 or below.
# Exits 77 (skipped) where systemd-analyze is missing.
unit=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "skipped: systemd-analyze is not installed here"
  exit 77
fi
# verify only warns about a misspelt directive (and still exits 0): its warnings fail the test.
verify=$(systemd-analyze verify "$unit" 2>&1)
echo "$verify"
if grep -Eq 'Unknown key|Unknown section|Invalid|Failed to parse' <<<"$verify"; then
  echo "FAIL: systemd-analyze verify objects to $unit"
  exit 1
fi
systemd-analyze security --offline=yes --threshold=30 "$unit" 2>&1 | grep -E '✗|Overall'
status=${PIPESTATUS[0]}
if [[ $status -ne 0 ]]; then
  echo "FAIL: exposure of $unit above 3.0 (status $status)"
  exit 1
fi
exit 0
