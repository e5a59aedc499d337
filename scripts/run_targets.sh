#!/usr/bin/env bash
# The programs ./run builds, in one place: the utility, the simulated board library and its
# bench tool, the walkthrough and the tools beside them; not the tests, benchmarks or fuzz
# programs, which a plain `cmake --build --preset release` still builds. Sourced by ./run.
systemcal_run_targets=(systemcal korvex korvex-bench systemcal-walkthrough systemcal-inspect
  systemcal-history)

# Those of them that the configured build tree of preset $1 defines, one a line.
systemcal_known_run_targets() {
  local known target
  known=$(cmake --build --preset "$1" --target help 2>/dev/null | sed -n 's/: phony$//p')
  for target in "${systemcal_run_targets[@]}"; do
    if grep -qx -- "$target" <<<"$known"; then echo "$target"; fi
  done
}
