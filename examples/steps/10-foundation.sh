#!/usr/bin/env bash
# The core services: thread pool on the virtual clock, log capture, configuration overlay.
set -euo pipefail
build=${1:-build/default}
"$build/bin/foundation_demo"
