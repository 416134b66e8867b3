#!/usr/bin/env bash
# Reads apt-get's output, run with -o APT::Status-Fd=1, on its input; appends apt's own lines to
# LOG and shows what apt is doing: a line when it goes on to a new step (updating the package
# lists, downloading, unpacking, setting up), then one every 10 s while it gets on, and one at least
# every 20 s while it seems to stand still.
#     apt-get -o APT::Status-Fd=1 install ... 2>&1 | scripts/apt-progress.sh LOG [PACKAGES] [WHAT]
# PACKAGES is how many packages apt installs or upgrades (for "unpacking 12 of 425"); WHAT names
# the downloads ("the package lists" for apt-get update; default: packages).
set -uo pipefail

log="$1"
total="${2:-}"
what="${3:-packages}"

started=$SECONDS
last_shown=$SECONDS
shown=""
doing=""
step=""
unpacked=0
configured=0

show() {
  printf '    %s\n' "$1"
  shown="$1"
  last_shown=$SECONDS
}

of_total() {
  if [ -n "$total" ]; then printf '%d of %d' "$1" "$total"; else printf '%d' "$1"; fi
}

# Turns one status line into what apt is doing; apt's other lines go to the log.
take() {
  local line="$1" kind rest percent message
  case "$line" in
    dlstatus:* | pmstatus:*) ;;
    *)
      printf '%s\n' "$line" >>"$log"
      return
      ;;
  esac
  kind="${line%%:*}"
  rest="${line#*:}"
  rest="${rest#*:}"          # the package name (pmstatus) or the file number (dlstatus)
  percent="${rest%%:*}"
  percent="${percent%%.*}"
  message="${rest#*:}"
  local new_step text
  if [ "$kind" = dlstatus ]; then
    new_step=download
    # "Retrieving file 3 of 425"
    text="downloading $what: ${message#Retrieving }, $percent %"
  else
    case "$message" in
      "Preparing to configure "* | "Configuring "* | "Installed "*)
        new_step=configure
        if [[ "$message" = "Installed "* ]]; then configured=$((configured + 1)); fi
        text="setting up $(of_total "$configured") packages (${message#* }), $percent %"
        ;;
      "Preparing "* | "Unpacking "* | "Installing "*)
        new_step=unpack
        if [[ "$message" = "Unpacking "* ]]; then unpacked=$((unpacked + 1)); fi
        text="unpacking $(of_total "$unpacked") packages (${message#* }), $percent %"
        ;;
      "Running dpkg" | "Completed"*) return ;;
      *)
        new_step="other:$message"
        text="$message, $percent %"
        ;;
    esac
  fi
  doing="$text"
  if [ "$new_step" != "$step" ]; then
    step="$new_step"
    show "$doing"
  elif [ "$doing" != "$shown" ] && [ $((SECONDS - last_shown)) -ge 10 ]; then
    show "$doing"
  fi
}

pending=""
while true; do
  part=""
  if IFS= read -r -t 5 part; then
    take "$pending$part"
    pending=""
    continue
  fi
  status=$?
  if [ "$status" -gt 128 ]; then
    # Nothing new for 5 s: keep what came of a line so far.
    pending="$pending$part"
    if [ $((SECONDS - last_shown)) -ge 20 ]; then
      if [ -n "$doing" ]; then
        show "still $doing ($((SECONDS - started)) s so far)"
      else
        show "apt is working ($((SECONDS - started)) s so far; its output is in $log)"
      fi
    fi
    continue
  fi
  # The end of apt's output (perhaps without a final newline).
  if [ -n "$pending$part" ]; then
    take "$pending$part"
  fi
  break
done
exit 0
