# The framework's recommended warnings, on our own sources only. The framework's
# module sources are compiled inside our targets too, so the flags go on each of
# our source files rather than on the targets. Include this after every target
# is defined: it walks them all, so new targets are covered without a line here.
get_target_property(ZIRLIN_WARNING_FLAGS juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
set(ZIRLIN_OWN_SOURCES_REGEX "^${PROJECT_SOURCE_DIR}/(bench|dsp|plugin|tests|tools|ui)/.*\\.cpp$")

function(zirlin_add_own_warnings directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    set(flagged "")
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        foreach(source ${sources})
            get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
            # A file shared by two targets of one directory has one set of properties.
            if(source MATCHES "${ZIRLIN_OWN_SOURCES_REGEX}" AND NOT source IN_LIST flagged)
                set_property(SOURCE ${source} DIRECTORY ${directory} APPEND PROPERTY COMPILE_OPTIONS ${ZIRLIN_WARNING_FLAGS})
                list(APPEND flagged ${source})
            endif()
        endforeach()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory ${subdirectories})
        zirlin_add_own_warnings(${subdirectory})
    endforeach()
endfunction()

zirlin_add_own_warnings(${PROJECT_SOURCE_DIR})
