# shellcheck shell=bash disable=SC2034
# Sourced by the other scripts (from the top of the repository): the build settings they read,
# the log folder, and running long commands quietly with their whole output kept in a log.
#
#   BRELIX_BUILD_DIR    build folder (default: build)
#   BRELIX_JOBS         parallel compile jobs (default: the number of processors)
#   BRELIX_CMAKE_ARGS   extra arguments for CMake's configure step
#
# Every build folder is configured as Release with debug information: the installed plug-ins and
# program (scripts/run.sh) and the tested ones (scripts/test.sh) are the same build.

build_dir="${BRELIX_BUILD_DIR:-build}"
jobs="${BRELIX_JOBS:-$(nproc)}"
log_dir="$build_dir/logs"

# One short line per stage, so that a long first run shows where it is.
stage() {
  printf '==> %s\n' "$*"
}

# Prints the end of a log after a failed step, with the log's path.
show_log_end() {
  local log="$1" lines="${2:-25}"
  echo "---- last lines of $log ----" >&2
  tail -n "$lines" "$log" >&2
  echo "---- (the whole output is in $log) ----" >&2
}

# The logs of earlier runs kept beside each log: LOG.1 (the run before) to LOG.3.
kept_logs=3

# start_log LOG: starts LOG afresh for a run of its step, and keeps the earlier runs' logs beside
# it: LOG becomes LOG.1, LOG.1 becomes LOG.2 and so on, and the oldest beyond LOG.$kept_logs is
# dropped. A log of a run that did nothing (only the commands and Ninja's "no work to do") is not
# kept, so that repeated runs with nothing to do never push a real run's output out.
start_log() {
  local log="$1" i
  mkdir -p "$(dirname "$log")"
  if [ -s "$log" ] && grep -qvE '^(\$ .*|\[0/[0-9]+\] Re-checking globbed directories\.\.\.|ninja: no work to do\.|)$' "$log"; then
    for ((i = kept_logs - 1; i >= 1; i--)); do
      if [ -f "$log.$i" ]; then
        mv -f "$log.$i" "$log.$((i + 1))"
      fi
    done
    mv -f "$log" "$log.1"
  fi
  : >"$log"
}

# run_logged LOG COMMAND...: runs COMMAND with its output appended to LOG; on failure shows the
# log's end and returns COMMAND's status.
run_logged() {
  local log="$1"
  shift
  mkdir -p "$(dirname "$log")"
  printf '\n$ %s\n' "$*" >>"$log"
  local status=0
  "$@" >>"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "Failed (exit status $status): $*" >&2
    show_log_end "$log"
  fi
  return "$status"
}

# Configures the build folder with Ninja when it is new, when the last configure failed, or when
# the configure arguments differ from the last successful one. Afterwards CMake re-runs itself
# from the build whenever a CMake file changes, so there is no need to configure on every call.
# Sets configured_now when it configured.
configured_now=false
configure_if_needed() {
  local args=(-S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g)
  # Word splitting is wanted: BRELIX_CMAKE_ARGS holds several arguments.
  # shellcheck disable=SC2206
  args+=(${BRELIX_CMAKE_ARGS:-})
  local stamp="$build_dir/.brelix-configure-args"
  if [ -f "$build_dir/build.ninja" ] && [ -f "$build_dir/CMakeCache.txt" ] \
     && [ "$(cat "$stamp" 2>/dev/null)" = "${args[*]}" ]; then
    return 0
  fi
  stage "Configuring $build_dir (log: $log_dir/configure.log)"
  mkdir -p "$log_dir"
  if [ -f "$stamp" ]; then
    # The settings changed: start from a fresh cache, so that a setting that was left out goes
    # back to its default instead of keeping the cached value. Compiled files whose commands stay
    # the same are not rebuilt.
    rm -f "$build_dir/CMakeCache.txt"
  fi
  rm -f "$stamp"
  start_log "$log_dir/configure.log"
  run_logged "$log_dir/configure.log" cmake "${args[@]}"
  printf '%s\n' "${args[*]}" >"$stamp"
  configured_now=true
}
