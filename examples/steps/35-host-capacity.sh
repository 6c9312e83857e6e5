#!/usr/bin/env bash
# The host's capacity record, kept from directory changes and published when it moves enough.
set -euo pipefail
build=${1:-build/default}
"$build/bin/quarn-host-capacity-demo"
