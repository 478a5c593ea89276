# Seals one extra build of dsp/ (compiled for more than the baseline instruction
# set) into a single object that the rest of the program can reach only through
# the build's way in, the functions of namespace zirlin::dsp::<BUILD>.
#
# Why: the same sources compiled twice define the same inline functions and
# template instances twice (zirlin's own, and std:: and juce:: ones such as
# juce::SmoothedValue<float>::getNextValue). Left global, the linker would keep
# one copy of each, possibly the AVX2 one, and baseline code would call it: an
# illegal instruction on an older processor, and only sometimes. Here every
# symbol the build defines but its way in becomes local to the object, and is
# renamed with the suffix ".<BUILD>" so that profilers and the instruction check
# (tests/cpu) can tell the builds apart.
#
#   cmake -DLINKER=ld -DNM=nm -DOBJCOPY=objcopy -DREADELF=readelf -DBUILD=avx2
#         -DINITIALISERS=forbidden|allowed -DOBJECTS=<file listing the objects>
#         -DOUTPUT=<sealed object> -P ZirlinSealBuild.cmake

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed:\n${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

file(STRINGS ${OBJECTS} objects)
set(merged ${OUTPUT}.merged)

# One relocatable object; --force-group-allocation keeps one copy of each inline
# function and template instance and dissolves the groups, so that the final link
# cannot swap this build's copies for the other build's.
run(${LINKER} -r --force-group-allocation -o ${merged} ${objects})

# The way in: zirlin::dsp::<BUILD>:: (mangled as _ZN6zirlin3dsp<length><BUILD>).
string(LENGTH "${BUILD}" length)
set(wayIn "_ZN6zirlin3dsp${length}${BUILD}")

run(${NM} --defined-only -P ${merged})
string(REPLACE "\n" ";" lines "${out}")
set(keep "")
set(names "")
foreach(line ${lines})
    # Local labels (.L...) name no function or object.
    if(line MATCHES "^([^ .][^ ]*) ")
        set(name ${CMAKE_MATCH_1})
        if(name MATCHES "^${wayIn}")
            string(APPEND keep "${name}\n")
        else()
            list(APPEND names ${name})
        endif()
    endif()
endforeach()
# Local functions of several sources may share a name: each name is renamed once.
list(REMOVE_DUPLICATES names)
list(TRANSFORM names REPLACE "^(.+)$" "\\1 \\1.${BUILD}")
list(JOIN names "\n" renames)
if(keep STREQUAL "")
    message(FATAL_ERROR "${merged} defines nothing in zirlin::dsp::${BUILD}")
endif()
file(WRITE ${OUTPUT}.keep "${keep}")
file(WRITE ${OUTPUT}.renames "${renames}\n")
run(${OBJCOPY} --keep-global-symbols=${OUTPUT}.keep ${merged} ${OUTPUT}.local)
run(${OBJCOPY} --redefine-syms=${OUTPUT}.renames ${OUTPUT}.local ${OUTPUT}.renamed)

# What the rest of the program sees of it: the way in, and nothing else.
run(${NM} --defined-only --extern-only -P ${OUTPUT}.renamed)
string(REGEX REPLACE " [^\n]*" "" visible "${out}")
if(NOT visible STREQUAL keep)
    message(FATAL_ERROR "The ${BUILD} build still shows:\n${visible}")
endif()

# Initialisers run when the program loads, on any processor, so this build may keep
# none. Every source that includes the framework's core gets two: the standard
# library's iostream set-up and the framework's release-mode link check. Both only
# call into the baseline code, which runs them itself, so they are dropped; any
# other (a static object with a constructor in dsp/) fails the build.
if(INITIALISERS STREQUAL "forbidden")
    run(${READELF} -rW ${merged})
    string(REPLACE "\n" ";" lines "${out}")
    set(section "")
    foreach(line ${lines})
        if(line MATCHES "^Relocation section '([^']+)'")
            set(section ${CMAKE_MATCH_1})
        elseif(section STREQUAL ".rela.text.startup" AND line MATCHES "^[0-9a-f]+ +[0-9a-f]+ +[A-Z0-9_]+ +[0-9a-f]+ +([^ ]+)")
            set(symbol ${CMAKE_MATCH_1})
            if(NOT symbol MATCHES "^(_ZNSt8ios_base4Init[CD]1Ev|__cxa_atexit|__dso_handle|\\.bss|_ZN4juce[0-9]+this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_release_modeC1Ev)$")
                message(FATAL_ERROR "The ${BUILD} build has an initialiser that calls ${symbol}: a static object with a constructor in dsp/?")
            endif()
        endif()
    endforeach()
    run(${OBJCOPY} --remove-section=.init_array --remove-section=.rela.init_array ${OUTPUT}.renamed)
endif()
run(${READELF} -SW ${OUTPUT}.renamed)
if(out MATCHES "\\.group")
    message(FATAL_ERROR "The ${BUILD} build kept section groups")
endif()
if(INITIALISERS STREQUAL "forbidden" AND out MATCHES "\\.(init_array|preinit_array|ctors)")
    message(FATAL_ERROR "The ${BUILD} build still has initialisers")
endif()

file(RENAME ${OUTPUT}.renamed ${OUTPUT})
file(REMOVE ${merged} ${OUTPUT}.local ${OUTPUT}.keep ${OUTPUT}.renames)
