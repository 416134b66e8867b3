# The settings of a program that loads the built plug-ins through JUCE's own hosting code (the host
# tests, the host benchmark): VST3 and VST2 hosting on, the VST2 headers of the shim, the paths of
# the built plug-ins, and the JUCE modules it needs. Such a program is its own configuration of
# JUCE, so it compiles those modules once more.
function(brelix_make_plugin_host target)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/unit/XErrorTolerance.cpp")
    target_include_directories(${target} PRIVATE "${BRELIX_VST2_SHIM_DIR}" "${PROJECT_SOURCE_DIR}")
    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        BRELIX_VST3_BINARY="$<TARGET_FILE:Brelix_VST3>"
        BRELIX_VST2_BINARY="$<TARGET_FILE:Brelix_VST>")
    target_link_libraries(${target} PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        PkgConfig::JUCE_CODECS
        PkgConfig::BRELIX_GLX
        juce::juce_recommended_config_flags)
    add_dependencies(${target} Brelix_VST3 Brelix_VST)
endfunction()
