# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the test scripts that wait for what the programs they started
# do, so that a fault fails the check instead of hanging it.
#   wait_for CHECK...   runs CHECK, its output dropped, every 0.1 s until it
#                       succeeds; false when it has not after 30 seconds

wait_for() {
  local i
  for ((i = 0; i < 300; ++i)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
