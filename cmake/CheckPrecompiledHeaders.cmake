# Checks that every compile in a build folder that uses a precompiled header could use it: the
# compiler takes a precompiled header only into a compile whose settings agree with those it was
# made with, and refuses it otherwise (the build makes that an error, see cmake/CompileTime.cmake).
#
#     cmake -DBUILD_DIR=<build folder> -DWORK_DIR=<scratch folder> -P cmake/CheckPrecompiledHeaders.cmake
#
# It reads the folder's compile commands (compile_commands.json), so it sees each compile's final
# flags, wherever they came from, without building anything. For each precompiled header it takes
# the command that makes it (the owner's) and each distinct command that uses it, and asks the
# compiler itself:
# - whether it takes a precompiled header made with the owner's flags into a compile with the
#   user's: the debug information, position-independent code, exceptions and target settings that
#   the compiler checks (a stand-in header, so that it takes moments);
# - whether the user's compile sees the owner's macros, those predefined by the flags (-O, -fPIC,
#   ...) and those of -D alike, each with the owner's value. A user may add macros of its own and
#   of the test framework (BRELIX_..., GTEST_...), which no header of JUCE's reads.
# Prints one line per disagreement and fails, or a line per header when all agree.

cmake_minimum_required(VERSION 3.22)

# Macro names a compile may define beyond its precompiled header's owner.
set(_own_macro_pattern "^(BRELIX_|GTEST_)")

# _pch_run(OUT_RESULT OUT_OUTPUT DIR COMMAND): runs a compile command (shell syntax, as in the
# compile commands) in DIR.
function(_pch_run out_result out_output dir command)
    execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY "${dir}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${out_result} "${result}" PARENT_SCOPE)
    set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

# _pch_macros(OUT DIR FLAGS): the macros a compile with FLAGS sees, one "#define NAME VALUE" per
# element (semicolons in values as <semicolon>).
function(_pch_macros out dir flags)
    _pch_run(result output "${dir}" "${flags} -dM -E -x c++ /dev/null")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Could not list the macros of: ${flags}\n${output}")
    endif()
    string(REPLACE ";" "<semicolon>" output "${output}")
    string(REPLACE "\n" ";" output "${output}")
    list(FILTER output INCLUDE REGEX "^#define ")
    set(${out} "${output}" PARENT_SCOPE)
endfunction()

# _pch_macro_differences(OUT OWNER_MACROS USER_MACROS): a text saying how, for every macro the
# user sees otherwise than the owner (semicolons in values stay <semicolon>).
function(_pch_macro_differences out owner_macros user_macros)
    set(differences)
    foreach(definition IN LISTS owner_macros)
        list(FIND user_macros "${definition}" found)
        if(found EQUAL -1)
            string(REGEX REPLACE "^#define ([^ (]+).*" "\\1" name "${definition}")
            set(user_definition "${user_macros}")
            list(FILTER user_definition INCLUDE REGEX "^#define ${name}[ (]")
            if(user_definition)
                list(APPEND differences "${name} is '${user_definition}', its owner's '${definition}'")
            else()
                list(APPEND differences "${name} is not defined, its owner has '${definition}'")
            endif()
        endif()
    endforeach()
    foreach(definition IN LISTS user_macros)
        string(REGEX REPLACE "^#define ([^ (]+).*" "\\1" name "${definition}")
        if(NOT name MATCHES "${_own_macro_pattern}")
            set(owner_definition "${owner_macros}")
            list(FILTER owner_definition INCLUDE REGEX "^#define ${name}[ (]")
            if(NOT owner_definition)
                list(APPEND differences "${name} is defined ('${definition}'), its owner has none")
            endif()
        endif()
    endforeach()
    set(${out} "${differences}" PARENT_SCOPE)
endfunction()

file(READ "${BUILD_DIR}/compile_commands.json" _json)
string(REPLACE ";" "<semicolon>" _json "${_json}")
# CMake writes each entry's members one a line: "directory", then "command", then "file".
string(REGEX MATCHALL "\n  \"(directory|command)\": \"[^\n]*\"" _members "${_json}")

set(_headers)
set(_directory "")
foreach(member IN LISTS _members)
    # Each member alone, as a JSON object, so that the JSON reader undoes the escapes.
    string(STRIP "${member}" member)
    string(JSON key MEMBER "{${member}}" 0)
    string(JSON value GET "{${member}}" "${key}")
    if(key STREQUAL "directory")
        set(_directory "${value}")
        continue()
    endif()
    if(NOT value MATCHES " -include ([^ ]*/cmake_pch\\.[a-z]+) ")
        continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${header}" key)
    if(NOT header IN_LIST _headers)
        list(APPEND _headers "${header}")
        set(_users_${key})
    endif()
    string(REGEX MATCH " -o ([^ ]+)" object "${value}")
    set(object "${CMAKE_MATCH_1}")
    # The flags alone: without the output and input, the precompiled header and its warning.
    string(REGEX REPLACE " -o [^ ]+ -c [^ ]+$" "" flags "${value}")
    string(REPLACE " -include ${header}" "" flags "${flags}")
    string(REPLACE " -x c++-header" "" flags "${flags}")
    string(REGEX REPLACE " -W(error=)?invalid-pch" "" flags "${flags}")
    if(value MATCHES " -x c\\+\\+-header ")
        set(_owner_${key} "${flags}")
        set(_owner_dir_${key} "${_directory}")
        set(_owner_object_${key} "${object}")
    else()
        string(MD5 id "${flags}")
        if(NOT DEFINED _flags_${id})
            set(_flags_${id} "${flags}")
            set(_dir_${id} "${_directory}")
            set(_objects_${id})
            list(APPEND _users_${key} ${id})
        endif()
        list(APPEND _objects_${id} "${object}")
    endif()
endforeach()

file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/standin.h" "#include <cstddef>\ninline std::size_t brelixStandIn() { return 1; }\n")
file(WRITE "${WORK_DIR}/standin.cpp" "std::size_t brelixStandInUse() { return brelixStandIn(); }\n")

set(_problems)
set(_summary)
foreach(header IN LISTS _headers)
    string(MAKE_C_IDENTIFIER "${header}" key)
    if(NOT DEFINED _owner_${key})
        list(APPEND _problems "${header}: used, but no compile command makes it")
        continue()
    endif()
    set(owner "${_owner_${key}}")
    set(owner_dir "${_owner_dir_${key}}")
    set(owner_name "${_owner_object_${key}}")
    string(REPLACE "<semicolon>" ";" owner_command "${owner}")
    _pch_run(result output "${owner_dir}"
        "${owner_command} -x c++-header \"${WORK_DIR}/standin.h\" -o \"${WORK_DIR}/standin.h.gch\"")
    if(NOT result EQUAL 0 OR NOT EXISTS "${WORK_DIR}/standin.h.gch")
        message(FATAL_ERROR "Could not make a precompiled header with the flags of ${owner_name}:\n${output}")
    endif()
    _pch_macros(owner_macros "${owner_dir}" "${owner_command}")

    set(compiles 0)
    list(LENGTH _users_${key} flag_sets)
    foreach(id IN LISTS _users_${key})
        string(REPLACE "<semicolon>" ";" user_command "${_flags_${id}}")
        list(GET _objects_${id} 0 first)
        list(LENGTH _objects_${id} count)
        math(EXPR compiles "${compiles} + ${count}")
        set(name "${first}")
        if(count GREATER 1)
            math(EXPR others "${count} - 1")
            set(name "${first} (and ${others} more compiles with the same flags)")
        endif()
        _pch_run(result output "${_dir_${id}}"
            "${user_command} -Winvalid-pch -Werror=invalid-pch -include \"${WORK_DIR}/standin.h\" -c \"${WORK_DIR}/standin.cpp\" -o \"${WORK_DIR}/standin.o\"")
        if(NOT result EQUAL 0)
            string(REGEX MATCH "[^\n]*invalid-pch[^\n]*" reason "${output}")
            if(NOT reason)
                set(reason "${output}")
            endif()
            if(reason MATCHES "^[^ ]+: (error|warning): (.*)")
                set(reason "${CMAKE_MATCH_2}")
            endif()
            string(REPLACE "${WORK_DIR}/standin.h.gch: " "" reason "${reason}")
            list(APPEND _problems "${name}: cannot use ${owner_name}: ${reason}")
        endif()
        _pch_macros(user_macros "${_dir_${id}}" "${user_command}")
        _pch_macro_differences(differences "${owner_macros}" "${user_macros}")
        foreach(difference IN LISTS differences)
            list(APPEND _problems "${name}: sees a macro otherwise than ${owner_name}: ${difference}")
        endforeach()
    endforeach()
    file(REMOVE "${WORK_DIR}/standin.h.gch")
    list(APPEND _summary "${owner_name}: ${compiles} compiles use it, with ${flag_sets} sets of flags, all agreeing with its owner's")
endforeach()

if(_problems)
    list(JOIN _problems "\n" _text)
    message("${_text}")
    message(FATAL_ERROR "Compiles that cannot use their precompiled header (above).")
elseif(_summary)
    list(JOIN _summary "\n" _text)
    message("${_text}")
else()
    message("No compile uses a precompiled header")
endif()
