#!/usr/bin/env bash
# Measures what the README's two commands cost a new user: on a new Debian 12 system (a minimal
# root made by debootstrap, plus git, sudo and ca-certificates, which apt brings with git), as a
# new user with sudo rights, from a fresh clone of this repository, pinned to a few cores. Needs
# root (debootstrap, chroot) and the network.
#
#   sudo bench/first-run.sh [--runs N] [--cores LIST] [--jobs N] WORK_FOLDER
#
# Each run takes a fresh copy of the root and times, in this order:
#   packages   scripts/setup.sh alone (the packages that a first run of either command installs)
#   run        scripts/run.sh after it (its build and the install; there is no display, so the
#              program is not started)
#   test       scripts/test.sh after that (the rest of the build, then the tests)
#   ci         .ci/run from a second fresh clone, with an empty ccache (what CI runs), in the
#              same root, after the packages
# and reads off the packages apt installed, the build's and the tests' shares, the disk the build
# folders, ccache and the installed files take, and the machine's load before and after each
# step. One line per step goes to the terminal; WORK_FOLDER/run-N/report.txt has them all.
# The base root (WORK_FOLDER/base) is made once and kept for later calls; it may be a link to
# another work folder's, so that runs in several work folders (on different cores) share it.
set -euo pipefail

runs=1
cores=0,1
jobs=2
while [ $# -gt 1 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ] || [ "$(id -u)" -ne 0 ]; then
  echo "usage: sudo bench/first-run.sh [--runs N] [--cores LIST] [--jobs N] WORK_FOLDER" >&2
  exit 2
fi

repository="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mkdir -p "$1" && cd "$1" && pwd)"
base="$work/base"
user=musician

if [ ! -x "$base/usr/bin/git" ]; then
  echo "==> Making a minimal Debian 12 root in $base"
  rm -rf "$base"
  debootstrap --variant=minbase --include=git,sudo,ca-certificates bookworm "$base" http://deb.debian.org/debian \
    >"$work/debootstrap.log" 2>&1
  chroot "$base" useradd --create-home --shell /bin/bash "$user"
  echo "$user ALL=(ALL) NOPASSWD: ALL" >"$base/etc/sudoers.d/$user"
  chmod 0440 "$base/etc/sudoers.d/$user"
fi

load() { cut -d' ' -f1-3 /proc/loadavg; }

for ((run = 1; run <= runs; ++run)); do
  root="$work/run-$run"
  report="$root/report.txt"
  echo "==> Run $run of $runs in $root (cores $cores, $jobs jobs)"
  rm -rf "$root"
  mkdir "$root"
  cp -a "$base/." "$root/"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mounts=()
  # As on a booted system: /dev with what is mounted in it (/dev/pts, the shared-memory tmpfs).
  for m in proc sys dev; do
    mount --rbind "/$m" "$root/$m"
    mount --make-rslave "$root/$m"
    mounts=("$root/$m" "${mounts[@]}")
  done
  trap 'for m in "${mounts[@]}"; do umount -R -l "$m" 2>/dev/null || true; done' EXIT

  # as_user COMMAND: runs COMMAND with bash as the user, in the user's home, pinned to the cores.
  as_user() {
    chroot "$root" sudo -u "$user" -H env BRELIX_JOBS="$jobs" HOME="/home/$user" PATH=/usr/local/bin:/usr/bin:/bin \
      taskset -c "$cores" bash -c "cd ~ && $1"
  }
  # step NAME COMMAND: times COMMAND as the user; its output goes to the step's log, each line
  # stamped with the seconds since the step began. Meanwhile the largest compiler process is
  # watched (its peak resident memory).
  step() {
    local name="$1" command="$2" before after start end status=0 watcher
    before="$(load)"
    start="$(date +%s%N)"
    ( peak=0
      while sleep 2; do
        for status_file in /proc/[0-9]*/status; do
          case "$(head -n1 "$status_file" 2>/dev/null)" in *cc1plus*) ;; *) continue ;; esac
          kb="$(awk '/^VmHWM/ { print $2 }' "$status_file" 2>/dev/null)"
          if [ -n "$kb" ] && [ "$kb" -gt "$peak" ]; then peak="$kb"; echo "$peak" >"$root/$name.compiler-peak-kb"; fi
        done
      done ) &
    watcher=$!
    as_user "$command" 2>&1 | while IFS= read -r line; do
      tenths=$(( ($(date +%s%N) - start) / 100000000 ))
      printf '%6d.%d %s\n' $((tenths / 10)) $((tenths % 10)) "$line"
    done >"$root/$name.log" || status=$?
    end="$(date +%s%N)"
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    after="$(load)"
    tenths=$(( (end - start) / 6000000000 ))
    printf '%-9s %4d.%d min   load before %s, after %s   (exit %d)\n' "$name" $((tenths / 10)) $((tenths % 10)) \
      "$before" "$after" "$status" | tee -a "$report"
  }

  echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
  # Cloned from a bundle of the repository's current branch (git would not read a repository that
  # another user owns).
  git -C "$repository" bundle create -q "$root/tmp/brelix.bundle" HEAD "$(git -C "$repository" symbolic-ref --short HEAD)"
  chmod a+r "$root/tmp/brelix.bundle"
  as_user "git clone -q /tmp/brelix.bundle brelix && git clone -q /tmp/brelix.bundle brelix-ci"

  step packages 'cd brelix && scripts/setup.sh'
  step run 'cd brelix && scripts/run.sh'
  step test 'cd brelix && scripts/test.sh'
  step ci 'cd brelix-ci && CCACHE_DIR="$HOME/.ci-ccache" .ci/run'

  # What apt did, and the shares of building and testing.
  grep -h -m1 -E 'upgraded, .* newly installed' "$root/home/$user/brelix/build/logs/setup.log" | sed 's/^/apt: /' >>"$report" || true
  grep -h -m2 -E '^(Need to get|After this operation)' "$root/home/$user/brelix/build/logs/setup.log" | sed 's/^/apt: /' >>"$report" || true
  for name in run test ci; do
    awk -v name="$name" '
      / ==> (Configuring|Building)/ && ! building { building = $1 }
      / ==> (Installing|Running the tests)/ && ! after { after = $1 }
      / ==> Running the tests/ { testing = $1 }
      { last = $1 }
      END {
        if (! after) after = last
        printf "%s: build %.1f min", name, (after - building) / 60
        if (testing) printf ", tests %.1f min", (last - testing) / 60
        printf "\n"
      }' "$root/$name.log" >>"$report"
  done
  {
    echo "disk: build/ $(du -sh "$root/home/$user/brelix/build" | cut -f1), build/ of the CI clone $(du -sh "$root/home/$user/brelix-ci/build" | cut -f1)"
    echo "disk: ccache $(du -sh "$root/home/$user/.cache/ccache" 2>/dev/null | cut -f1), apt's copies $(du -sh "$root/var/cache/apt/archives" | cut -f1)"
    echo "disk: installed $(du -shc "$root/home/$user/.vst3" "$root/home/$user/.vst" "$root/home/$user/.local/bin" 2>/dev/null | tail -n1 | cut -f1)"
    echo "largest compiler process: $(cat "$root"/*.compiler-peak-kb 2>/dev/null | sort -n | tail -n1) kB at its peak"
    echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)"
  } >>"$report"
  sed -n '5,$p' "$report"  # the step lines were shown as they came

  for m in "${mounts[@]}"; do umount -R -l "$m" 2>/dev/null || true; done
  trap - EXIT
done
