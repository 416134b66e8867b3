#!/usr/bin/env bash
# scripts/apt-progress.sh over apt's output as apt-get -o APT::Status-Fd=1 install writes it, with
# a quiet spell of 35 s in the middle (dpkg unpacking a large package writes nothing meanwhile):
# a line for each step, the news of the last 10 s during the spell and then a line that apt is
# still at it, never 30 s without a line, everything after the spell still read, and apt's own
# lines (not the status lines) in the log.
set -euo pipefail
cd "$(dirname "$0")/../.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

before=(
  "0 upgraded, 3 newly installed, 0 to remove and 0 not upgraded."
  "dlstatus:1:0.0000:Retrieving file 1 of 3"
  "Get:1 http://deb.debian.org/debian bookworm/main amd64 liba amd64 1.0-1 [9496 B]"
  "dlstatus:3:90.0000:Retrieving file 3 of 3"
  "pmstatus:dpkg-exec:0.0000:Running dpkg"
  "Selecting previously unselected package liba:amd64."
  "Unpacking liba:amd64 (1.0-1) ..."
  "pmstatus:liba:11.1111:Unpacking liba (amd64)"
  "Unpacking big-icon-theme (43-1) ..."
)
after=(
  "Unpacking libc (2.0-1) ..."
  "Setting up liba:amd64 (1.0-1) ..."
  "pmstatus:liba:88.0000:Installed liba (amd64)"
  "Setting up big-icon-theme (43-1) ..."
)
# apt's last line may come without a newline.
last="Processing triggers for man-db (2.11.2-2) ..."

apt_output() {
  printf '%s\n' "${before[@]}"
  sleep 35
  printf '%s\n' "${after[@]}"
  printf '%s' "$last"
}

start=$SECONDS
apt_output | scripts/apt-progress.sh "$work/log" 3 \
  | while IFS= read -r line; do printf '%d %s\n' $((SECONDS - start)) "$line"; done >"$work/shown"
cat "$work/shown"

fail() {
  echo "$1" >&2
  exit 1
}
shown_at() {
  awk -v text="$1" 'index($0, text) == length($1) + 2 && length($0) == length($1) + 1 + length(text) { print $1; exit }' "$work/shown"
}
within() {
  local at
  at="$(shown_at "$1")"
  if [ -z "$at" ] || [ "$at" -lt "$2" ] || [ "$at" -gt "$3" ]; then
    fail "not shown between $2 and $3 s: $1"
  fi
}
# (Whole seconds, with room for a busy machine.)
within "    downloading packages: file 1 of 3, 0 %" 0 2
within "    installing packages: 0 of 3 unpacked, 0 set up, 0 %" 0 2
within "    installing packages: 2 of 3 unpacked, 0 set up, 11 % (unpacking big-icon-theme)" 9 17
still_line=$(grep -o 'still installing packages: 2 of 3 unpacked, 0 set up, 11 % (unpacking big-icon-theme) ([0-9]* s so far)$' "$work/shown" || true)
[ -n "$still_line" ] || fail "no line that apt is still at it during the quiet spell"
within "    $still_line" 29 37
previous=0
while read -r at _; do
  [ $((at - previous)) -le 30 ] || fail "$((at - previous)) s without a line"
  previous=$at
done <"$work/shown"

# apt's own lines, all of them, in order; no status lines.
expected_log="$(printf '%s\n' "${before[@]}" "${after[@]}" "$last" | grep -v -e '^dlstatus:' -e '^pmstatus:')"
[ "$(cat "$work/log")" = "$expected_log" ] || fail "the log is not apt's output without the status lines"
echo "apt's progress is shown"
