# Configures the project in each standard configuration (no build type, Release, RelWithDebInfo,
# Debug, MinSizeRel), each with CMake's own flags and with the scripts' (-g, scripts/common.sh), and
# checks in each that every compile using a precompiled header agrees with the header's owner
# (cmake/CheckPrecompiledHeaders.cmake). Configuring takes seconds, where building every
# configuration would take an hour. Fails with every configuration's disagreements.
# It configures with the build's generator and compilers.
#     cmake -DSOURCE_DIR=... -DWORK=<scratch folder> -DGENERATOR=Ninja -DC_COMPILER=cc -DCXX_COMPILER=c++
#           -DCHECK_SCRIPT=... -P EveryConfiguration.cmake
cmake_minimum_required(VERSION 3.22)

# One folder for all: a configuration's settings are given anew each time, and what CMake keeps
# from the first configure (the compiler's checks, the packages found) is the same for all.
set(build "${WORK}/build")
set(failures)
foreach(flags "" "-g")
    foreach(type "" Release RelWithDebInfo Debug MinSizeRel)
        set(name "${type}")
        if(name STREQUAL "")
            set(name "no build type")
        endif()
        if(flags STREQUAL "")
            string(APPEND name " with CMake's flags")
        else()
            string(APPEND name " with ${flags}")
        endif()
        execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
                                "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                                "-DCMAKE_BUILD_TYPE=${type}" "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_CXX_FLAGS=${flags}"
                        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            list(APPEND failures "${name}: configuring failed:\n${output}")
            continue()
        endif()
        execute_process(COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${build}" "-DWORK_DIR=${WORK}/check"
                                -P "${CHECK_SCRIPT}"
                        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        string(STRIP "${output}" output)
        if(result EQUAL 0)
            message("${name}: ${output}")
        else()
            list(APPEND failures "${name}:\n${output}")
        endif()
    endforeach()
endforeach()
if(failures)
    list(JOIN failures "\n\n" text)
    message(FATAL_ERROR "${text}")
endif()
