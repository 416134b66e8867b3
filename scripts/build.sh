#!/usr/bin/env bash
# Builds Brelix in ./build (Release with debug information; see scripts/common.sh for the settings
# it reads).
# Arguments name the targets to build (default: everything); arguments that start with "-" go to
# `cmake --build` as they are. The build folder is configured only when it is new or its configure
# settings changed. The terminal shows one line per stage and the build's progress; CMake's and
# the compiler's whole output is kept in <build>/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

export CCACHE_BASEDIR="$PWD"
# Share cached objects between checkouts in different folders.
export CCACHE_NOHASHDIR=1

configure_if_needed

build_args=()
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build_args=(--target "$@")
  if [ $# -eq 1 ]; then what="target $1"; else what="$# targets: $*"; fi
elif [ $# -gt 0 ]; then
  build_args=("$@")
  what="($*)"
else
  what="everything"
fi

log="$log_dir/build.log"
start_log "$log"
if [ "$jobs" -eq 1 ]; then job_text="1 job"; else job_text="$jobs jobs"; fi
stage "Building $what with $job_text (log: $log)"

# Keeps every line in the log and shows only Ninja's step counter: in place on a terminal, as a
# line every tenth of the way otherwise.
show_progress() {
  local line step total shown=-1 tenth
  local tty=false
  [ -t 1 ] && tty=true
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    # Step 0 is CMake's own check of the source globs, before the build proper.
    if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\  ]] && [ "${BASH_REMATCH[1]}" -gt 0 ]; then
      step="${BASH_REMATCH[1]}"
      total="${BASH_REMATCH[2]}"
      if $tty; then
        printf '\r    step %d of %d' "$step" "$total"
      else
        tenth=$((step * 10 / total))
        if [ "$tenth" -ne "$shown" ]; then
          shown=$tenth
          printf '    step %d of %d\n' "$step" "$total"
        fi
      fi
    fi
  done
  if $tty && [ -n "${step:-}" ]; then
    printf '\n'
  fi
}

status=0
NINJA_STATUS="[%f/%t] " cmake --build "$build_dir" -j "$jobs" "${build_args[@]}" 2>&1 | show_progress || status=$?

if [ "$status" -ne 0 ]; then
  echo "The build failed. What went wrong:" >&2
  # Ninja marks each failed step with "FAILED:", then prints its command (left out here: the
  # log has it) and the compiler's messages.
  if grep -q '^FAILED:' "$log"; then
    awk '/^FAILED:/ { on = 1; print; getline; next } on' "$log" | head -n 60 >&2
    echo "---- (the whole output is in $log) ----" >&2
  else
    show_log_end "$log"
  fi
  exit "$status"
fi

if grep -q '^ninja: no work to do' "$log"; then
  echo "    up to date"
fi
# Warnings in our own code are shown; those of JUCE's and FST's code stay in the log.
own_warnings="$(scripts/own-warnings.sh "$log" "$build_dir")"
if [ -n "$own_warnings" ]; then
  echo "    Compiler warnings in Brelix's sources:"
  printf '%s\n' "$own_warnings"
fi
