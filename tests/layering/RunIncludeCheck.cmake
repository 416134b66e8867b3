# Runs the engine's include check over the real engine (it must pass) and over a fixture with one
# upward include of each kind (it must fail and name each of them, and nothing else).
function(run_check dir out_result out_output)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DENGINE_DIR=${dir}" -P "${CHECK_SCRIPT}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${out_result} "${result}" PARENT_SCOPE)
    set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

run_check("${ENGINE_DIR}" result output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The engine itself fails its include check:\n${output}")
endif()

run_check("${FIXTURE_DIR}" result output)
if(result EQUAL 0)
    message(FATAL_ERROR "The check let upward includes through:\n${output}")
endif()
foreach(expected
        "voice/ReachesForTheProcessor.h: #include \"processor/BrelixProcessor.h\""
        "voice/ReachesForTheEditor.cpp: #  include <editor/BrelixEditor.h>"
        "dsp/AllOfJuce.cpp: #include <JuceHeader.h>"
        "dsp/ClimbsOut.h: #include \"../../widgets/MarloKnob.h\"")
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "The check did not name '${expected}':\n${output}")
    endif()
endforeach()
foreach(innocent "Clean.h" "Notes.h")
    string(FIND "${output}" "${innocent}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "The check refused an include that stays inside the engine:\n${output}")
    endif()
endforeach()
