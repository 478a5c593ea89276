# The engine (dsp/) as a library of its own, `zirlin-dsp`, which the plug-in's
# library, the tests, the tools and the benchmarks link.
#
# Boundary: it compiles against the framework's core and audio-basics modules
# only. Their folders are the only framework folders on its include path, so a
# dsp/ file that includes any other module (a GUI one, say) does not compile.
# juce_dsp is left out: dsp/ uses none of it, and it would bring
# juce_audio_formats along. The modules' own code is compiled once, in the
# plug-in's library; this one uses their headers.
#
# Processors: on x86-64 the library holds dsp/ compiled twice, for the baseline
# instruction set every 64-bit PC runs and for x86-64-v3 (AVX2, FMA, BMI2...).
# Engine::process picks one build when the library loads (dsp/CpuDispatch.cpp);
# both do the same arithmetic and give the same bits. The second build is sealed
# into one object (cmake/ZirlinSealBuild.cmake) that shows the rest of the
# program a single symbol, its way in, so nothing else can ever call into code
# an older processor cannot run.

file(GLOB_RECURSE ZIRLIN_DSP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dsp/*.cpp)

# The modules dsp/ may include, linked into a folder of their own.
set(ZIRLIN_DSP_MODULES juce_core juce_audio_basics)
set(ZIRLIN_DSP_MODULE_DIR ${CMAKE_BINARY_DIR}/dsp-modules)
file(REMOVE_RECURSE ${ZIRLIN_DSP_MODULE_DIR})
file(MAKE_DIRECTORY ${ZIRLIN_DSP_MODULE_DIR})
foreach(module ${ZIRLIN_DSP_MODULES})
    file(CREATE_LINK ${JUCE_MODULES_DIR}/${module} ${ZIRLIN_DSP_MODULE_DIR}/${module} SYMBOLIC)
endforeach()

# Settings every build of dsp/ shares; `build` names it (baseline, avx2) and so
# the namespace of its way in (dsp/CpuBuildEntry.cpp).
function(zirlin_dsp_build target build)
    target_include_directories(${target} PRIVATE ${ZIRLIN_DSP_MODULE_DIR} ${PROJECT_SOURCE_DIR})
    # The module headers see the same settings as where the modules are compiled.
    set(definitions ZIRLIN_DSP_BUILD=${build} JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 ${ZIRLIN_JUCE_SETTINGS}
        $<$<PLATFORM_ID:Linux>:LINUX=1> $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1;_NDEBUG=1>)
    foreach(module ${ZIRLIN_DSP_MODULES})
        list(APPEND definitions JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    target_compile_definitions(${target} PRIVATE ${definitions})
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
    # The plug-in's shared objects link it. Hidden, as the plug-in's own code is: a
    # function a shared object might export could be replaced at load time, so the
    # compiler would not inline it into its callers in the same file.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

add_library(zirlin-dsp STATIC ${ZIRLIN_DSP_SOURCES})
zirlin_dsp_build(zirlin-dsp baseline)
target_include_directories(zirlin-dsp INTERFACE ${PROJECT_SOURCE_DIR})
# The framework's code it calls (juce::ScopedNoDenormals, juce::Random...) is compiled
# in the plug-in's library, which links this one: the two are linked as a cycle.
target_link_libraries(zirlin-dsp INTERFACE $<LINK_ONLY:ZirlinVerb>)

# In the bird voices' loops GCC's straight-line vectoriser gathers each sample's scalar
# updates into vector stores, shuffling in fields that did not change: more work, not less.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${PROJECT_SOURCE_DIR}/dsp/birds/BirdShimmer.cpp PROPERTIES COMPILE_OPTIONS -fno-tree-slp-vectorize)
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    set(dispatch ${PROJECT_SOURCE_DIR}/dsp/CpuDispatch.cpp)
    set_source_files_properties(${dispatch} PROPERTIES COMPILE_DEFINITIONS ZIRLIN_DSP_AVX2_BUILD=1)

    # Everything but the dispatch, again, for x86-64-v3.
    set(avx2_sources ${ZIRLIN_DSP_SOURCES})
    list(REMOVE_ITEM avx2_sources ${dispatch})
    add_library(zirlin-dsp-avx2 OBJECT ${avx2_sources})
    zirlin_dsp_build(zirlin-dsp-avx2 avx2)
    # GCC gives inline variables "unique" binding, which no tool can make local: weak instead.
    target_compile_options(zirlin-dsp-avx2 PRIVATE -march=x86-64-v3 $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)

    # Sanitizers add initialisers of their own to every object; such builds only run here.
    if(ZIRLIN_SANITIZE STREQUAL "" AND NOT ZIRLIN_BUILD_FUZZERS)
        set(initialisers forbidden)
    else()
        set(initialisers allowed)
    endif()
    # GNU binutils whichever the compiler: clang's linker lacks --force-group-allocation.
    find_program(ZIRLIN_SEAL_LINKER NAMES ld.bfd REQUIRED)
    find_program(ZIRLIN_SEAL_NM NAMES nm REQUIRED)
    find_program(ZIRLIN_SEAL_OBJCOPY NAMES objcopy REQUIRED)
    find_program(ZIRLIN_SEAL_READELF NAMES readelf REQUIRED)
    set(sealed ${CMAKE_CURRENT_BINARY_DIR}/zirlin-dsp-avx2.o)
    set(objects ${CMAKE_CURRENT_BINARY_DIR}/zirlin-dsp-avx2.objects)
    file(GENERATE OUTPUT ${objects} CONTENT "$<JOIN:$<TARGET_OBJECTS:zirlin-dsp-avx2>,\n>\n")
    add_custom_command(OUTPUT ${sealed}
        COMMAND ${CMAKE_COMMAND} -DLINKER=${ZIRLIN_SEAL_LINKER} -DNM=${ZIRLIN_SEAL_NM} -DOBJCOPY=${ZIRLIN_SEAL_OBJCOPY}
                -DREADELF=${ZIRLIN_SEAL_READELF} -DBUILD=avx2 -DINITIALISERS=${initialisers}
                -DOBJECTS=${objects} -DOUTPUT=${sealed} -P ${PROJECT_SOURCE_DIR}/cmake/ZirlinSealBuild.cmake
        DEPENDS $<TARGET_OBJECTS:zirlin-dsp-avx2> ${objects} ${PROJECT_SOURCE_DIR}/cmake/ZirlinSealBuild.cmake
        COMMENT "Sealing the AVX2 build of dsp/"
        VERBATIM)
    target_sources(zirlin-dsp PRIVATE ${sealed})
    set_source_files_properties(${sealed} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
endif()
