#!/usr/bin/env bash
# Starts the built utility. Until the wizard exists there is nothing to start: say so.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Built into build/. The calibration core is in place; run its benchmarks with"
echo "  build/bench/calib_bench"
echo "and the tests with ./test. The wizard itself is not built yet."
