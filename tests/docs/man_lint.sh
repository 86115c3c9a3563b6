#!/bin/sh
# SPDX-License-Identifier: MIT
# Every man page in $1 passes mandoc's lint with nothing to say (style messages included).
set -u
status=0
for page in "$1"/*.[1-9]; do
  out=$(mandoc -Tlint -Wall "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "$out"
    status=1
  fi
done
exit $status
