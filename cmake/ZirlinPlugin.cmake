# The plug-in target and the shared-code library every other target links.
set(ZIRLIN_LV2_URI "urn:zirlin:zirlin-verb")

juce_add_plugin(ZirlinVerb
    PRODUCT_NAME "zirlin-verb"
    VERSION 0.1.0
    COMPANY_NAME "Zirlin"
    BUNDLE_ID "org.zirlin.zirlin-verb"
    PLUGIN_MANUFACTURER_CODE Zrln
    PLUGIN_CODE Zvrb
    FORMATS Standalone VST3 LV2
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Reverb
    LV2URI "${ZIRLIN_LV2_URI}")

# The engine is a library of its own (cmake/ZirlinDsp.cmake); the processor, the
# editor and the widgets are compiled here.
file(GLOB ZIRLIN_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/plugin/*.cpp
    ${PROJECT_SOURCE_DIR}/ui/*.cpp)
list(FILTER ZIRLIN_SOURCES EXCLUDE REGEX "/plugin/StandaloneApp\\.cpp$")
target_sources(ZirlinVerb PRIVATE ${ZIRLIN_SOURCES})
# The drawing reads the field for eight dots at a time only if a square root need not
# set errno and a comparison may run whether or not its branch would have been taken
# (nothing reads errno or the exception flags; results are the same).
set_source_files_properties(${PROJECT_SOURCE_DIR}/ui/VerbDrawingShake.cpp ${PROJECT_SOURCE_DIR}/ui/VerbDrawingShakeLeaves.cpp
    ${PROJECT_SOURCE_DIR}/ui/VerbDrawingRipple.cpp ${PROJECT_SOURCE_DIR}/ui/VerbDrawingRippleLeaves.cpp
    PROPERTIES COMPILE_OPTIONS "-fno-math-errno;-fno-trapping-math")
target_include_directories(ZirlinVerb PUBLIC ${PROJECT_SOURCE_DIR})

# Only the application carries our own application class (it runs headless
# when there is no display) and its window (plugin/app/).
file(GLOB ZIRLIN_APP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/app/*.cpp)
target_sources(ZirlinVerb_Standalone PRIVATE ${PROJECT_SOURCE_DIR}/plugin/StandaloneApp.cpp ${ZIRLIN_APP_SOURCES})

# Binary resources (the bundled serif font) are added by ui/fonts when present.
if(EXISTS ${PROJECT_SOURCE_DIR}/ui/fonts/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/ui/fonts ${CMAKE_BINARY_DIR}/fonts)
    target_link_libraries(ZirlinVerb PRIVATE ZirlinFonts)
endif()

target_compile_definitions(ZirlinVerb
    PUBLIC
        ${ZIRLIN_JUCE_SETTINGS}
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JucePlugin_LV2URI="${ZIRLIN_LV2_URI}")

# Modules are linked privately, so their sources are compiled once, here;
# consumers get their headers through zirlin_link_library below.
set(ZIRLIN_JUCE_MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors
    juce_audio_utils juce_dsp)
target_link_libraries(ZirlinVerb
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_gui_extra
        juce::juce_recommended_config_flags
    PUBLIC
        zirlin-dsp
        PkgConfig::ZIRLIN_CODECS)

# Lets a test, benchmark or tool executable link the project library and see
# the framework's headers exactly as the library was compiled against them.
function(zirlin_link_library target)
    target_link_libraries(${target} PRIVATE ZirlinVerb juce::juce_recommended_config_flags)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:ZirlinVerb,INCLUDE_DIRECTORIES>)
    set(definitions JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
    foreach(module ${ZIRLIN_JUCE_MODULES})
        list(APPEND definitions JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    target_compile_definitions(${target} PRIVATE ${definitions})
endfunction()

# Runs after the framework's own step that writes the LV2 manifest.
add_custom_command(TARGET ZirlinVerb_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -DTTL=$<TARGET_FILE_DIR:ZirlinVerb_LV2>/dsp.ttl -P ${PROJECT_SOURCE_DIR}/cmake/ZirlinLv2Manifest.cmake
    VERBATIM)
