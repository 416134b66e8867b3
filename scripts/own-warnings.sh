#!/usr/bin/env bash
# Lists the compiler warnings of a build that concern Brelix's own code, once each, from the build's
# log (Ninja's output, as scripts/build.sh keeps it); prints nothing when there are none.
#     scripts/own-warnings.sh build/logs/build.log build
# Run from the top of the repository: files under it, outside the build folder, are Brelix's.
#
# A warning is Brelix's when the file it names is, and also when it names a header of the system or
# of JUCE but arose in Brelix's code: while compiling one of Brelix's files (the compile command's
# source, found through the build folder's compile_commands.json; a unity batch of Brelix's files
# counts as Brelix's), or with one of Brelix's files in its context (the "In file included from"
# chain, the "In function" line, the "required from" and "inlined from" lines). Such a warning is
# listed at the place in Brelix's code its context names (an inlining first, then a template's
# instantiation, the function, the include), else at the file that was being compiled, with the
# place the compiler reported it.
set -euo pipefail

log="$1"
build_dir="$2"
[ -f "$log" ] || exit 0
root="$(pwd -P)"
build_path="$(cd "$build_dir" && pwd -P)"
commands="$build_path/compile_commands.json"
[ -f "$commands" ] || commands=/dev/null

awk -v root="$root" -v build="$build_path" '
  # The absolute, normalised form of a path the compiler printed (relative ones are relative to the
  # build folder, where Ninja runs the compiler).
  function normal(path,   n, i, k, parts, kept, out) {
    if (path !~ /^\//) path = build "/" path
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; ++i) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (k > 0) --k; continue }
      kept[++k] = parts[i]
    }
    out = ""
    for (i = 1; i <= k; ++i) out = out "/" kept[i]
    return out
  }
  function ours(path) {
    path = normal(path)
    return index(path, root "/") == 1 && index(path, build "/") != 1
  }
  function shown(path) {
    path = normal(path)
    return index(path, root "/") == 1 ? substr(path, length(root) + 2) : path
  }
  # A unity batch (a file in the build folder that includes sources by their full paths) is ours
  # when it includes one of our files.
  function ours_batch(path,   line, found) {
    path = normal(path)
    if (path !~ /\/Unity\/unity_[^\/]*$/) return 0
    found = 0
    while ((getline line < path) > 0)
      if (line ~ /^#include "/) {
        sub(/^#include "/, "", line)
        sub(/".*$/, "", line)
        if (ours(line)) found = 1
      }
    close(path)
    return found
  }
  # "path:line[:column]" at the end of a context line, or "" when it ends with no place.
  function place_in(text) {
    if (match(text, /[^ ]+:[0-9]+(:[0-9]+)?[:,]?$/)) {
      text = substr(text, RSTART, RLENGTH)
      sub(/[:,]$/, "", text)
      return text
    }
    return ""
  }
  function file_of(place) {
    sub(/:[0-9]+(:[0-9]+)?$/, "", place)
    return place
  }
  function ours_place(place) { return place != "" && ours(file_of(place)) }
  function shown_place(place) { return shown(file_of(place)) substr(place, length(file_of(place)) + 1) }

  # The compile commands: which source each object is compiled from.
  FILENAME == ARGV[1] {
    if ($0 ~ /^  "command": / && match($0, / -o [^ ]+ -c [^ "]+/)) {
      split(substr($0, RSTART + 1, RLENGTH - 1), words, " ")
      source_of[words[2]] = words[4]
    }
    next
  }

  # Ninja prints each step once it has ended, followed by what the step wrote.
  /^\[[0-9]+\/[0-9]+\] / {
    step = $0
    sub(/^\[[0-9]+\/[0-9]+\] /, "", step)
    compiled = ""
    if (step ~ /^Building (C|CXX) object /) {
      sub(/^Building (C|CXX) object /, "", step)
      if (step in source_of) compiled = source_of[step]
    }
    compiling_ours = compiled != "" && (ours(compiled) || ours_batch(compiled))
    included = ""; in_function = ""; required = ""; inlined = ""
    next
  }

  # The context the compiler gives before a message. The include chain and the function hold
  # until the compiler names new ones (it repeats neither for the next message in the same
  # place); where a template was instantiated and what was inlined come with each message.
  # Each keeps the innermost place of the code of Brelix it names.
  /^In file included from / {
    included = ""
  }
  /^In file included from / || /^ +from / {
    place = place_in($0)
    if (included == "" && ours_place(place)) included = place
    next
  }
  /^[^ ]+: (In|At) / {
    file = $0
    sub(/: (In|At) .*$/, "", file)
    in_function = ours(file) ? file : ""
    next
  }
  /^[^ ]+:[0-9]+:[0-9]+:   (required|recursively required|in ) / {
    place = $0
    sub(/:   .*$/, "", place)
    if (required == "" && ours_place(place)) required = place
    next
  }
  /^ +inlined from .* at / {
    place = $0
    sub(/^.* at /, "", place)
    place = place_in(place)
    if (inlined == "" && ours_place(place)) inlined = place
    next
  }

  /^[^ ]+:[0-9]+:[0-9]+: (warning|error|note|fatal error): / {
    place = $0
    sub(/: (warning|error|note|fatal error): .*$/, "", place)
    message = substr($0, length(place) + 3)
    if (message ~ /^warning: /) {
      if (ours_place(place)) {
        print "    " shown_place(place) ": " message
      } else {
        where = inlined != "" ? inlined : required != "" ? required : in_function != "" ? in_function : included != "" ? included : compiling_ours ? compiled : ""
        if (where != "") print "    " shown_place(where) ": " message " (reported in " place ")"
      }
    }
    required = ""; inlined = ""
  }
' "$commands" "$log" | LC_ALL=C sort -u
