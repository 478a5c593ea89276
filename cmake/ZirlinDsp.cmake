# The engine (dsp/) as a library of its own, `zirlin-dsp`, which the plug-in's
# library, the tests, the tools and the benchmarks link.
#
# Boundary: it compiles against the framework's core and audio-basics modules
# only. Their folders are the only framework folders on its include path, so a
# dsp/ file that includes any other module (a GUI one, say) does not compile.
# juce_dsp is left out: dsp/ uses none of it, and it would bring
# juce_audio_formats along. The modules' own code is compiled once, in the
# plug-in's library; this one uses their headers.

file(GLOB_RECURSE ZIRLIN_DSP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dsp/*.cpp)

# The modules dsp/ may include, linked into a folder of their own.
set(ZIRLIN_DSP_MODULES juce_core juce_audio_basics)
set(ZIRLIN_DSP_MODULE_DIR ${CMAKE_BINARY_DIR}/dsp-modules)
file(REMOVE_RECURSE ${ZIRLIN_DSP_MODULE_DIR})
file(MAKE_DIRECTORY ${ZIRLIN_DSP_MODULE_DIR})
foreach(module ${ZIRLIN_DSP_MODULES})
    file(CREATE_LINK ${JUCE_MODULES_DIR}/${module} ${ZIRLIN_DSP_MODULE_DIR}/${module} SYMBOLIC)
endforeach()

add_library(zirlin-dsp STATIC ${ZIRLIN_DSP_SOURCES})
target_include_directories(zirlin-dsp PRIVATE ${ZIRLIN_DSP_MODULE_DIR} PUBLIC ${PROJECT_SOURCE_DIR})
# The module headers see the same settings as where the modules are compiled.
set(definitions JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 ${ZIRLIN_JUCE_SETTINGS}
    $<$<PLATFORM_ID:Linux>:LINUX=1> $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1;_NDEBUG=1>)
foreach(module ${ZIRLIN_DSP_MODULES})
    list(APPEND definitions JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(zirlin-dsp PRIVATE ${definitions})
target_link_libraries(zirlin-dsp PRIVATE juce::juce_recommended_config_flags)
# The plug-in's shared objects link it. Hidden, as the plug-in's own code is: a
# function a shared object might export could be replaced at load time, so the
# compiler would not inline it into its callers in the same file.
set_target_properties(zirlin-dsp PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# The framework's code it calls (juce::ScopedNoDenormals, juce::Random...) is compiled
# in the plug-in's library, which links this one: the two are linked as a cycle.
target_link_libraries(zirlin-dsp INTERFACE $<LINK_ONLY:ZirlinVerb>)

# In the bird voices' loops GCC's straight-line vectoriser gathers each sample's scalar
# updates into vector stores, shuffling in fields that did not change: more work, not less.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${PROJECT_SOURCE_DIR}/dsp/birds/BirdShimmer.cpp PROPERTIES COMPILE_OPTIONS -fno-tree-slp-vectorize)
endif()
