# cmake/CheckPrecompiledHeaders.cmake over a fixture of compile commands (pch-fixture/): two
# precompiled headers, one made without debug information and one with, and their users. The
# check names every user the compiler would refuse the header to, or that sees one of the header's
# macros otherwise, each with what differs, and passes the users that agree.
#     cmake -DCHECK_SCRIPT=... -DFIXTURE_DIR=... -DWORK=<scratch folder> -DCXX=<compiler> -P CheckOnFixture.cmake
cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/sub" "${WORK}/include")
configure_file("${FIXTURE_DIR}/compile_commands.json.in" "${WORK}/compile_commands.json" @ONLY)

execute_process(COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${WORK}" "-DWORK_DIR=${WORK}/check"
                        -P "${CHECK_SCRIPT}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
    message(FATAL_ERROR "The check passed a fixture with users that disagree with their header's owner")
endif()

# Each user the check must name, with what it must say of it.
set(expected
    "line-tables.o: cannot use owner/cmake_pch.hxx.gch: created with 'none' debug info, but used with 'dwarf-2'"
    "other-value.o: sees a macro otherwise than owner/cmake_pch.hxx.gch: JUCE_X is '#define JUCE_X 2', its owner's '#define JUCE_X 1'"
    "missing-macro.o: sees a macro otherwise than owner/cmake_pch.hxx.gch: JUCE_X is not defined, its owner has '#define JUCE_X 1'"
    "extra-macro.o: sees a macro otherwise than owner/cmake_pch.hxx.gch: JUCE_DEBUG is defined ('#define JUCE_DEBUG 1'), its owner has none"
    "unoptimised.o: cannot use owner/cmake_pch.hxx.gch: not used because `__OPTIMIZE__' not defined"
    "unoptimised.o: sees a macro otherwise than owner/cmake_pch.hxx.gch: __OPTIMIZE__ is not defined"
    "executable-code.o: cannot use owner/cmake_pch.hxx.gch: created and used with different settings of"
    "executable-code.o: sees a macro otherwise than owner/cmake_pch.hxx.gch: __PIE__ is defined ('#define __PIE__ 2'), its owner has none"
    "no-exceptions.o: cannot use owner/cmake_pch.hxx.gch: settings for -fexceptions do not match"
    "no-exceptions.o: sees a macro otherwise than owner/cmake_pch.hxx.gch: __EXCEPTIONS is not defined")
# Users that agree with their owner: the owner's own compiles, test code at another optimisation
# level with macros of its own (one holding a semicolon), in another folder, and a compile without
# debug information using a header made with it, which the compiler allows.
set(agreeing owners-own.o test-code.o without-debug-info.o alone.o)

set(failures)
foreach(line IN LISTS expected)
    string(FIND "${output}" "${line}" at)
    if(at EQUAL -1)
        list(APPEND failures "not said: ${line}")
    endif()
endforeach()
foreach(object IN LISTS agreeing)
    if(output MATCHES "(^|\n)${object}")
        list(APPEND failures "named, but agrees with its owner: ${object}")
    endif()
endforeach()
# The user with line tables of a header made with full debug information is taken.
if(output MATCHES "debug-line-tables\\.o")
    list(APPEND failures "named, but the compiler takes its header: debug-line-tables.o")
endif()
if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
