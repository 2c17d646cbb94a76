#!/usr/bin/env bash
# Installs the browser tests' npm packages (tests/browser) from the lock file. The browser is
# Debian's chromium (scripts/install-deps.sh): npm is told never to download one.
set -euo pipefail
cd "$(dirname "$0")/../tests/browser"
stamp=node_modules/.package-lock.json
if [ -f "$stamp" ] && [ "$stamp" -nt package-lock.json ]; then exit 0; fi
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
