#!/usr/bin/env bash
# Starts the terminal; a first run without any configuration uses the example.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/bin/velquor-tui "$@"
