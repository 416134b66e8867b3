# Refuses an include that runs upward out of the sound engine: no file under ENGINE_DIR may include
# processor/, widgets/ or editor/, JUCE's all-in-one <JuceHeader.h>, or any path that climbs out
# with "../". Run as a script (cmake -DENGINE_DIR=<folder> -P CheckEngineIncludes.cmake) before
# every build of the engine, or include()d at configure time with ENGINE_DIR set.
if(NOT ENGINE_DIR)
    message(FATAL_ERROR "CheckEngineIncludes: ENGINE_DIR is not set")
endif()

file(GLOB_RECURSE _brelix_engine_files "${ENGINE_DIR}/*.h" "${ENGINE_DIR}/*.hpp" "${ENGINE_DIR}/*.cpp" "${ENGINE_DIR}/*.inl")
set(_brelix_upward "")
foreach(_file IN LISTS _brelix_engine_files)
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include")
    foreach(_line IN LISTS _includes)
        if(_line MATCHES "[\"<]([^\">]*/)?(processor|widgets|editor)/"
           OR _line MATCHES "[\"<]JuceHeader\\.h[\">]"
           OR _line MATCHES "[\"<][^\">]*\\.\\./")
            file(RELATIVE_PATH _shown "${ENGINE_DIR}" "${_file}")
            string(STRIP "${_line}" _line)
            string(APPEND _brelix_upward "\n  ${_shown}: ${_line}")
        endif()
    endforeach()
endforeach()

if(_brelix_upward)
    message(FATAL_ERROR "The engine must not include processor/, widgets/, editor/ or <JuceHeader.h>"
                        " (it links only its own JUCE modules); move the code down or pass the value in:"
                        "${_brelix_upward}")
endif()
