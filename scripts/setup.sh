#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Brelix need, through sudo when
# not run as root. Installs only what is missing and never removes a package; when another package
# manager run holds apt's or dpkg's lock it waits for that run to finish. apt's output is kept in
# <build>/logs/setup.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

# One package a line.
packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  ccache
  git
  juce-modules-source
  fst-dev
  libjack-jackd2-dev
  libflac-dev
  libvorbis-dev
  libogg-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  xvfb
  xauth
  xclip
  fonts-open-sans
  libfftw3-dev
  xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Installing packages needs root: run this as root or install sudo. Missing: ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi

log="$log_dir/setup.log"
start_log "$log"
if [ ${#missing[@]} -eq 1 ]; then count="1 package"; else count="${#missing[@]} packages"; fi
stage "Installing $count: ${missing[*]} (log: $log)"
if [ ${#as_root[@]} -gt 0 ]; then
  # Ask for the password now, while the terminal is ours, not in the middle of the quiet part.
  sudo -v
fi

lock_files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
lock_wait_seconds=1800

# Prints "PID FILE" for a process that holds one of apt's or dpkg's locks, nothing when none is
# held. Both take POSIX record locks, which /proc/locks lists by device and inode for every user.
lock_holder() {
  local file dev key pid
  for file in "${lock_files[@]}"; do
    [ -e "$file" ] || continue
    dev=$(stat -c %d "$file")
    key=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$(stat -c %i "$file")")
    # Lines with "->" are processes waiting for the lock, not holding it.
    pid=$(awk -v key="$key" '$2 != "->" && $6 == key { print $5; exit }' /proc/locks 2>/dev/null || true)
    if [ -n "$pid" ]; then
      echo "$pid $file"
      return 0
    fi
  done
  return 0
}

describe_process() {
  local name
  name=$(cat "/proc/$1/comm" 2>/dev/null || true)
  if [ -n "$name" ]; then echo "$name (process $1)"; else echo "another process"; fi
}

# Waits while another package manager run holds a lock, with a line when the wait starts and one
# a minute after that. Fails after lock_wait_seconds.
waited=0
wait_for_package_manager() {
  local holder pid file announced=false
  while holder=$(lock_holder) && [ -n "$holder" ]; do
    read -r pid file <<<"$holder"
    if ! $announced; then
      echo "    Waiting for another package manager run to finish: $(describe_process "$pid") holds $file."
      announced=true
    elif [ $((waited % 60)) -eq 0 ]; then
      echo "    Still waiting ($((waited / 60)) min): $(describe_process "$pid") holds $file."
    fi
    if [ "$waited" -ge "$lock_wait_seconds" ]; then
      echo "Gave up after $((lock_wait_seconds / 60)) minutes: $file is still held by $(describe_process "$pid")." >&2
      echo "Run scripts/setup.sh again once it has finished." >&2
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
  if $announced; then
    echo "    The other run has finished; going on."
  fi
}

# Runs apt-get into the log once no other run holds its locks, with a line on the terminal at least
# every 20 s that says what apt is doing (scripts/apt-progress.sh; progress_total and progress_what
# tell it how many packages to count and what it downloads). apt's own lock time-out covers a run
# that starts between the check and apt-get taking the lock; a lock lost that way to
# `apt-get update` (which has no time-out) sends it round again.
progress_total=""
progress_what=packages
apt_get() {
  local status
  while true; do
    wait_for_package_manager
    status=0
    printf '\n$ apt-get %s\n' "$*" >>"$log"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -q -o DPkg::Lock::Timeout=120 -o APT::Status-Fd=1 "$@" 2>&1 \
      | scripts/apt-progress.sh "$log" "$progress_total" "$progress_what" || status=$?
    if [ "$status" -eq 0 ]; then
      return 0
    fi
    if tail -n 3 "$log" | grep -q "Could not get lock" && [ "$waited" -lt "$lock_wait_seconds" ]; then
      waited=$((waited + 5))
      sleep 5
      continue
    fi
    echo "apt-get $1 failed (exit status $status)." >&2
    show_log_end "$log"
    if grep -q "remove is disabled" "$log"; then
      local removed
      removed=$(awk '/will be REMOVED:/ { on = 1; next }
                     on && /^ / { $1 = $1; printf "%s%s", sep, $0; sep = " "; next }
                     { on = 0 }' "$log")
      echo "Installing ${missing[*]} would remove installed packages ($removed), so nothing was changed." >&2
    fi
    return "$status"
  done
}

echo "    Updating apt's package lists"
progress_what="the package lists"
apt_get update

# --no-remove: apt stops instead of removing an installed package to make room for a new one.
install_args=(-y --no-install-recommends --no-remove "${missing[@]}")

# apt's own figures first: --print-uris works out the whole installation and installs nothing.
plan_from=$(($(wc -l <"$log") + 1))
progress_what=packages
apt_get install --print-uris "${install_args[@]}"
plan=$(tail -n +"$plan_from" "$log")
summary=$(grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' <<<"$plan" | tail -n 1 || true)
if [ -n "$summary" ]; then
  echo "    apt: $summary"
  read -r upgraded _ installed _ <<<"$summary"
  progress_total=$((upgraded + installed))
fi
grep -E '^(Need to get|After this operation)' <<<"$plan" | sed 's/^/    apt: /' || true

apt_get install "${install_args[@]}"
echo "    done"
