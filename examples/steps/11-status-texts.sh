#!/usr/bin/env bash
# Kernel status codes as log lines and fault texts show them.
set -euo pipefail
build=${1:-build/default}
echo "== Kernel status texts =="
echo "Success, failures 0x0bad0000 + i, and codes outside the table:"
"$build/bin/quarn-status-texts" 0 0x0bad0001 0x0bad0003 0x0bad002f 0x0bad0113 0x0bad0166 \
  0x0bad0000 0x0bad0167 0x2bacffff 0x2bad0000 5
echo "A row the kernel gives no text of its own (233):"
"$build/bin/quarn-status-texts" 0x0bad00e9
echo "Codes with the top bit set: the provider's signed lookup and the health module's unsigned export differ:"
"$build/bin/quarn-status-texts" -1 0x80000000
echo
