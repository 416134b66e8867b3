# The settings of a program that loads the built plug-ins through JUCE's own plug-in hosting (the
# host tests, the host benchmark): VST3 and VST2 hosting on, the VST2 headers of the shim, the paths
# of the built plug-ins. It takes JUCE from brelix_juce_hosting (cmake/juce): juce_audio_processors
# compiled with hosting on, every other module the product's own.
function(brelix_make_plugin_host target)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/unit/XErrorTolerance.cpp")
    target_include_directories(${target} PRIVATE "${BRELIX_VST2_SHIM_DIR}" "${PROJECT_SOURCE_DIR}")
    target_compile_definitions(${target} PRIVATE
        BRELIX_VST3_BINARY="$<TARGET_FILE:Brelix_VST3>"
        BRELIX_VST2_BINARY="$<TARGET_FILE:Brelix_VST>")
    target_link_libraries(${target} PRIVATE
        brelix_juce_hosting
        PkgConfig::BRELIX_GLX)
    add_dependencies(${target} Brelix_VST3 Brelix_VST)
    brelix_test_code(${target})
    # Its own files in one compile; the files that include X11 alone (X11's type names clash with
    # JUCE's).
    brelix_unity_build(${target})
    set_source_files_properties("${PROJECT_SOURCE_DIR}/tests/unit/XErrorTolerance.cpp"
                                "${PROJECT_SOURCE_DIR}/tests/unit/X11Session.cpp"
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
