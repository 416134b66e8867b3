#!/usr/bin/env bash
# Reads apt-get's output, run with -o APT::Status-Fd=1, on its input; appends apt's own lines to
# LOG and shows what apt is doing: a line when it goes on to a new step (downloading, installing),
# then one every 10 s while it gets on, and one at least every 20 s while it seems to stand still.
#     apt-get -o APT::Status-Fd=1 install ... 2>&1 | scripts/apt-progress.sh LOG [PACKAGES] [WHAT]
# PACKAGES is how many packages apt installs or upgrades (for "unpacking 12 of 425"); WHAT names
# the downloads ("the package lists" for apt-get update; default: packages).
set -uo pipefail

log="$1"
total="${2:-}"
what="${3:-packages}"

started=$SECONDS
last_shown=$SECONDS
doing=""
step=""
unpacked=0
configured=0

show() {
  printf '    %s\n' "$1"
  last_shown=$SECONDS
}

of_total() {
  if [ -n "$total" ]; then printf '%d of %d' "$1" "$total"; else printf '%d' "$1"; fi
}

# Follows apt's output: "dlstatus:FILE:PERCENT:Retrieving file 3 of 425" while it downloads, then
# dpkg's own lines ("Unpacking libfoo (1.2) ...", "Setting up libfoo (1.2) ...") and apt's
# "pmstatus:PACKAGE:PERCENT:..." while it installs. Status lines stay out of the log.
percent=0
take() {
  local line="$1" message
  case "$line" in
    dlstatus:*)
      IFS=: read -r _ _ percent message <<<"$line"
      step=download
      doing="downloading $what: ${message#Retrieving }, ${percent%%.*} %"
      return
      ;;
    pmstatus:*)
      IFS=: read -r _ _ percent _ <<<"$line"
      ;;
    "Unpacking "* | "Setting up "* | "Processing triggers for "*)
      printf '%s\n' "$line" >>"$log"
      case "$line" in
        "Unpacking "*) unpacked=$((unpacked + 1)) ;;
        "Setting up "*) configured=$((configured + 1)) ;;
      esac
      # "Setting up libfoo (1.2) ..." -> "setting up libfoo"
      message="${line%% (*}"
      current="$(tr '[:upper:]' '[:lower:]' <<<"${message:0:1}")${message:1}"
      ;;
    *)
      printf '%s\n' "$line" >>"$log"
      return
      ;;
  esac
  step=install
  # dpkg unpacks and sets up packages in turns: one step, both counts.
  doing="installing packages: $(of_total "$unpacked") unpacked, $configured set up, ${percent%%.*} %${current:+ ($current)}"
}

# A line when apt goes on to a new step, when what it does changed and the last line is 10 s old,
# and at least every 20 s in any case.
shown_step=""
shown_doing=""
report() {
  if [ -z "$doing" ]; then
    if [ $((SECONDS - last_shown)) -ge 20 ]; then
      show "apt is working ($((SECONDS - started)) s so far; its output is in $log)"
    fi
  elif [ "$step" != "$shown_step" ] || { [ "$doing" != "$shown_doing" ] && [ $((SECONDS - last_shown)) -ge 10 ]; }; then
    show "$doing"
  elif [ $((SECONDS - last_shown)) -ge 20 ]; then
    show "still $doing ($((SECONDS - started)) s so far)"
  else
    return
  fi
  shown_step="$step"
  shown_doing="$doing"
}

current=""
pending=""
while true; do
  part=""
  status=0
  IFS= read -r -t 5 part || status=$?
  if [ "$status" -eq 0 ]; then
    take "$pending$part"
    pending=""
    report
    continue
  fi
  if [ "$status" -gt 128 ]; then
    # Nothing new for 5 s: keep what came of a line so far.
    pending="$pending$part"
    report
    continue
  fi
  # The end of apt's output (perhaps without a final newline).
  if [ -n "$pending$part" ]; then
    take "$pending$part"
  fi
  break
done
exit 0
