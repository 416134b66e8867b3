#!/usr/bin/env bash
# scripts/build.sh over recorded Ninja output (own-warnings/, with a stand-in for cmake): the
# warnings it lists as Brelix's are those that name Brelix's files, and those that name a header of
# the system or of JUCE but arose in Brelix's code, each at the place of Brelix's code that their
# context names (an inlining, a template's instantiation, an include), else at the file being
# compiled (a unity batch of Brelix's tests among them); each once, however often the log holds it.
# Warnings of JUCE's own code and of the headers generated in the build folder stay in the log.
set -euo pipefail
cd "$(dirname "$0")/../.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build="$work/build"
mkdir -p "$build/tests/CMakeFiles/brelix_tests.dir/Unity"
root="$(pwd -P)"
# With ccache's base folder set, the compiler names Brelix's files relative to the build folder.
up="$(realpath --relative-to="$build" "$root")"
fill() {
  sed -e "s|@ROOT@|$root|g" -e "s|@BUILD@|$build|g" -e "s|@UP@|$up|g" "$1" >"$2"
}
fixture=tests/scripts/own-warnings
fill "$fixture/ninja-output.txt" "$work/ninja-output.txt"
fill "$fixture/compile_commands.json.in" "$work/compile_commands.json"
fill "$fixture/unity_0_cxx.cxx.in" "$build/tests/CMakeFiles/brelix_tests.dir/Unity/unity_0_cxx.cxx"

output="$(PATH="$root/tests/scripts/stub-cmake:$PATH" BRELIX_BUILD_DIR="$build" BRELIX_JOBS=2 \
  STUB_BUILD_OUTPUT="$work/ninja-output.txt" STUB_COMPILE_COMMANDS="$work/compile_commands.json" \
  scripts/build.sh 2>&1)"
listed="$(printf '%s\n' "$output" | sed -n "/Compiler warnings in Brelix's sources:/,\$p" | tail -n +2)"

expected="$(LC_ALL=C sort <<EOT
    tools/springir/SpringIrGenerator.cpp:280:52: warning: ‘void* __builtin_memcpy(void*, const void*, long unsigned int)’ writing 1 or more bytes into a region of size 0 overflows the destination [-Wstringop-overflow=] (reported in /usr/include/c++/12/bits/stl_algobase.h:431:30)
    editor/MainPanel.h:3: warning: ‘juce::Component::oldSize’ will be initialized after [-Wreorder] (reported in /usr/share/juce/modules/juce_gui_basics/components/juce_Component.h:2400:10)
    editor/MainPanel.h:3: warning: ‘juce::Component::newSize’ is deprecated [-Wdeprecated-declarations] (reported in /usr/share/juce/modules/juce_gui_basics/components/juce_Component.h:2420:10)
    editor/MainPanel.cpp:120:13: warning: unused variable ‘gap’ [-Wunused-variable]
    editor/TopBar.cpp:88:17: warning: ‘count’ may be used uninitialized [-Wmaybe-uninitialized] (reported in /usr/share/juce/modules/juce_core/containers/juce_Array.h:400:9)
    $build/tests/CMakeFiles/brelix_tests.dir/Unity/unity_0_cxx.cxx: warning: ‘testing::internal::Helper’ declared with greater visibility than its field [-Wattributes] (reported in /usr/include/gtest/internal/gtest-internal.h:1500:5)
    tests/unit/KnobTest.cpp:52:18: warning: comparison of integer expressions of different signedness: ‘int’ and ‘size_t’ [-Wsign-compare]
EOT
)"
if [ "$listed" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$output" >&2
  exit 1
fi

# A build without warnings of Brelix's lists none.
grep -v 'MainPanel\|TopBar\|SpringIr\|KnobTest\|unity_0' "$work/ninja-output.txt" >"$work/others.txt" || true
output="$(PATH="$root/tests/scripts/stub-cmake:$PATH" BRELIX_BUILD_DIR="$build" BRELIX_JOBS=2 \
  STUB_BUILD_OUTPUT="$work/others.txt" scripts/build.sh 2>&1)"
if printf '%s\n' "$output" | grep -q "Compiler warnings"; then
  printf 'listed warnings of a build with none of its own:\n%s\n' "$output" >&2
  exit 1
fi
echo "the build lists the warnings of Brelix's code, wherever the compiler reports them"
