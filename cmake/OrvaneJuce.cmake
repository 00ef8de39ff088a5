# The JUCE modules compile exactly once, into ov_juce; every JUCE-dependent target of ours links
# it. juce_audio_plugin_client stays per plug-in, since it needs each plug-in's own definitions.

# Debian's JUCE uses the system libpng, libjpeg and zlib on every platform.
add_library(ov_syslibs INTERFACE)
if(WIN32)
    # MinGW's zlib and the libraries scripts/windows-deps.sh builds; static, like everything in
    # the Windows build.
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_link_libraries(ov_syslibs INTERFACE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(OV_SYSLIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    target_link_libraries(ov_syslibs INTERFACE PkgConfig::OV_SYSLIBS)
endif()

add_library(ov_juce STATIC)
set_target_properties(ov_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_link_libraries(ov_juce
    PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_core
        juce::juce_data_structures
        juce::juce_dsp
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        ov_syslibs)

target_compile_definitions(ov_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        # Assertions reach the Logger in every build type, so the test main can fail on them.
        JUCE_LOG_ASSERTIONS=1
    INTERFACE
        $<TARGET_PROPERTY:ov_juce,COMPILE_DEFINITIONS>)

target_include_directories(ov_juce INTERFACE $<TARGET_PROPERTY:ov_juce,INCLUDE_DIRECTORIES>)

# Under a sanitizer JUCE's modules take longest to build (juce_gui_basics alone minutes under
# ThreadSanitizer) and matter least to run: they build at -O1, still fully instrumented.
if(OV_SANITIZE)
    target_compile_options(ov_juce PRIVATE -O1)
endif()

# ov_add_juce_library(<name> SOURCES ... [LIBS ...]): a static library of ours on JUCE.
function(ov_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ov_juce ${ARG_LIBS} PRIVATE ov_warnings)
endfunction()

# Build and install location of every plug-in's VST3 bundle, for the install script.
set(OV_PLUGIN_LIST "" CACHE INTERNAL "")

# ov_hide_module_symbols(<juce plug-in target>): its VST3 module exports only the VST3 entry
# points. JUCE and our libraries are linked into every module with default visibility, and GCC
# makes some of their symbols process-wide (STB_GNU_UNIQUE); exported, they let two plug-ins loaded
# by one host bind to each other's copies of JUCE.
set(OV_VST3_EXPORTS_MAP "${CMAKE_CURRENT_LIST_DIR}/vst3-exports.map")
function(ov_hide_module_symbols target)
    if(TARGET ${target}_VST3 AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_options(${target}_VST3 PRIVATE "-Wl,--version-script=${OV_VST3_EXPORTS_MAP}")
        set_property(TARGET ${target}_VST3 APPEND PROPERTY LINK_DEPENDS "${OV_VST3_EXPORTS_MAP}")
    endif()
endfunction()

# The maker's contact values: the help's contact and About pages quote them (shared/help), and
# every plug-in's VST3 factory carries them (url and email), so hosts and the help agree. Stand-ins
# until the maker's own are set here or on the cmake command line.
set(OV_HELP_SUPPORT_EMAIL "support@orvaneaudio.com" CACHE STRING "Support e-mail address shown in Help")
set(OV_HELP_WEBSITE "https://orvaneaudio.com" CACHE STRING "Website (https) shown in Help")

# ov_add_plugin(<target> NAME "Orvane EQ" CODE OvEq CATEGORIES Fx EQ LIBS ... [SOURCES ...])
# One plug-in of the family, as a VST3 bundle and a Standalone app.
function(ov_add_plugin target)
    cmake_parse_arguments(ARG "" "NAME;CODE" "CATEGORIES;LIBS;SOURCES" ${ARGN})
    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_NAME}"
        COMPANY_NAME "Orvane Audio"
        COMPANY_WEBSITE "${OV_HELP_WEBSITE}"
        COMPANY_EMAIL "${OV_HELP_SUPPORT_EMAIL}"
        VERSION 1.0.0
        PLUGIN_MANUFACTURER_CODE Orvn
        PLUGIN_CODE ${ARG_CODE}
        FORMATS VST3 Standalone
        VST3_CATEGORIES ${ARG_CATEGORIES}
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        COPY_PLUGIN_AFTER_BUILD FALSE)
    if(ARG_SOURCES)
        target_sources(${target} PRIVATE ${ARG_SOURCES})
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} ov_juce ov_warnings)
    ov_hide_module_symbols(${target})
    get_target_property(artefacts ${target} JUCE_PLUGIN_ARTEFACT_FILE)
    set(OV_PLUGIN_LIST ${OV_PLUGIN_LIST} ${target} CACHE INTERNAL "")
endfunction()
