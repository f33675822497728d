#!/usr/bin/env bash
# The plugin's tests, as CI runs them: the packages of the lock file, the
# TypeScript compiled, then node's test runner against the composer given.
#   tests/run.sh PATH/TO/mugsmith-compose
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
compose="${1:?usage: run.sh PATH/TO/mugsmith-compose}"
cd "$here"
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done
# Tests talk to loopback only: never through a proxy of the environment.
export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
npm ci --no-audit --no-fund --loglevel=error
rm -rf build
npx --no-install tsc -p tsconfig.test.json
MUGSMITH_COMPOSE="$compose" exec node --test --test-concurrency=1 --test-reporter=spec build/tests/
