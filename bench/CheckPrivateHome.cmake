# Runs the benchmark program as `cmake -DBENCH=<program> -DWORK=<scratch folder> -P` does: it must
# refuse to run when it cannot make its private home folder, and a run must leave nothing behind
# in $TMPDIR.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${WORK}/missing" "${BENCH}" --benchmark_list_tests=true
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "ran without a private home folder:\n${output}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${WORK}" "${BENCH}"
                        "--benchmark_filter=processorHeldNotes/voices:1/oversampling:0/effects:0"
                        --benchmark_min_time=0.01
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "processorHeldNotes")
    message(FATAL_ERROR "the benchmark did not run (${result}):\n${output}")
endif()

file(GLOB left "${WORK}/*")
if(left)
    message(FATAL_ERROR "left behind: ${left}")
endif()
file(REMOVE_RECURSE "${WORK}")
