# What keeps a clean build short: one precompiled header of JUCE's modules, made for the product
# library and shared by the targets that compile against the same JUCE settings (the standalone
# shell, the tools, the unit tests, the benchmarks), and unity builds for the test programs and the
# benchmarks. (The engine reads a few of JUCE's headers only: a precompiled header of them costs
# more than it saves there.)
#
# A precompiled header serves only compiles with the code-generation settings it was made with, so
# a target that borrows one compiles as its owner does: position-independent and with hidden
# symbols, which changes nothing for a static library or a test program, with the same macros,
# and with debug information only where its owner has some (GCC refuses a header made without
# debug information to a compile with it). A compile that could not use the header is an error, not
# a silent full parse. The test Build.PrecompiledHeaderUsersAgreeWithTheirOwner checks every
# compile that uses a precompiled header against its owner's, in every standard configuration
# (cmake/CheckPrecompiledHeaders.cmake).

# The product library's modules, as its JuceHeader.h includes them (without its
# `using namespace juce` and project constants, which every file would then see).
set(BRELIX_PRODUCT_PCH_HEADERS
    <juce_audio_utils/juce_audio_utils.h>
    <juce_audio_processors/juce_audio_processors.h>
    <juce_gui_extra/juce_gui_extra.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_graphics/juce_graphics.h>
    <juce_events/juce_events.h>
    <juce_core/juce_core.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_devices/juce_audio_devices.h>
    <juce_dsp/juce_dsp.h>
    <juce_opengl/juce_opengl.h>)

# brelix_precompile_headers(TARGET HEADER...): TARGET makes the precompiled header.
function(brelix_precompile_headers target)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    target_compile_options(${target} PRIVATE -Werror=invalid-pch)
endfunction()

# brelix_borrow_precompiled_headers(TARGET OWNER): TARGET uses OWNER's precompiled header.
function(brelix_borrow_precompiled_headers target owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    target_compile_options(${target} PRIVATE -Werror=invalid-pch)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        # Position-independent code as in the libraries, not the executable's own kind of it.
        target_compile_options(${target} PRIVATE -fPIC)
    endif()
endfunction()

# Whether a Release build asks for debug information: CMake's Release flags carry none, the
# scripts add -g (scripts/common.sh). The last of the flags' -g options decides, as for the compiler.
set(_release_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_RELEASE}")
separate_arguments(_release_flags UNIX_COMMAND "${_release_flags}")
set(BRELIX_RELEASE_HAS_DEBUG_INFO OFF)
foreach(flag IN LISTS _release_flags)
    if(flag MATCHES "^-g(gdb)?0$")
        set(BRELIX_RELEASE_HAS_DEBUG_INFO OFF)
    elseif(flag MATCHES "^-g(gdb)?[1-3]?$" OR flag MATCHES "^-gdwarf(-[0-9]+)?$")
        set(BRELIX_RELEASE_HAS_DEBUG_INFO ON)
    endif()
endforeach()

# Line tables in place of full debug information, where a Release build has debug information at
# all: in a Release build without it (CMake's own Release flags) nothing carries any.
if(BRELIX_RELEASE_HAS_DEBUG_INFO)
    set(BRELIX_RELEASE_LINE_TABLES "$<$<CONFIG:Release>:-g1>")
else()
    set(BRELIX_RELEASE_LINE_TABLES "")
endif()

# brelix_test_code(TARGET [TEST_PROGRAM]): TARGET's own code (a test program's, a benchmark's, a
# tool's, the host programs' JUCE hosting code) is compiled at -O2 in a Release build, as before the
# installed and the tested build were one, and with line tables only for debugging (a failure's
# backtrace names files and lines): full debug information for every JUCE type a test touches took
# nearly half of the test programs' compile time. A unit or engine test program (TEST_PROGRAM) is
# compiled at -O1: its own code sets up cases and checks results while the code under test runs
# from the libraries, and -O1 takes a third less time than -O2 over its many test bodies. The
# product and engine code they link keeps the product's -O3 and its full debug information. (The
# other configurations keep CMake's own levels for every target.)
function(brelix_test_code target)
    cmake_parse_arguments(ARG "TEST_PROGRAM" "" "" ${ARGN})
    if(ARG_TEST_PROGRAM)
        target_compile_options(${target} PRIVATE "$<$<CONFIG:Release>:-O1>" ${BRELIX_RELEASE_LINE_TABLES})
    else()
        target_compile_options(${target} PRIVATE "$<$<CONFIG:Release>:-O2>" ${BRELIX_RELEASE_LINE_TABLES})
    endif()
endfunction()

# JUCE's own code (its modules, its plug-in client code) keeps the product's optimisation, but in a
# Release build with debug information carries line tables only: a backtrace through it still names
# files and lines, and full debug information for JUCE's types made its largest module take a third
# longer to compile. (Installed plug-ins are stripped either way.)
set(BRELIX_JUCE_CODE_OPTIONS ${BRELIX_RELEASE_LINE_TABLES})

# brelix_unity_build(TARGET [ALONE FILE...]): compiles TARGET's sources in batches of eight, each
# batch as one compile, which halves the test programs' compile time. In a batch, names at file
# scope, anonymous namespaces included, meet those of the other files, and so do the
# `using namespace juce` of JuceHeader.h and X11's type names: a file whose names clash with
# another file's is listed after ALONE (relative to the calling folder) and compiled by itself.
# -DBRELIX_UNITY_BUILDS=OFF compiles every file by itself.
option(BRELIX_UNITY_BUILDS "Compile the test programs' sources in batches" ON)
function(brelix_unity_build target)
    cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
    if(NOT BRELIX_UNITY_BUILDS)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # GCC takes the files a batch includes for headers, and warns of every test fixture in an
    # anonymous namespace as it would in a header.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    if(ARG_ALONE)
        list(TRANSFORM ARG_ALONE PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
        set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
endfunction()
