#!/usr/bin/env bash
# lintian.sh LINTIAN DEB: lintian's whole report is shown; any error (an E: line) fails.
set -uo pipefail
report=$("$1" "$2" 2>&1)
status=$?
printf '%s\n' "$report"
if grep -q '^E:' <<<"$report"; then
  echo "FAIL: lintian reports errors in $2" >&2
  exit 1
fi
# Exit status 1 means a tag of error severity and is covered above; anything else is lintian
# itself failing.
if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
  echo "FAIL: lintian exited with $status" >&2
  exit 1
fi
