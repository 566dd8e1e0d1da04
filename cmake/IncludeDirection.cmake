# Fails when a file includes a header of a layer it must not reach:
#
#   cmake -DQEL_SOURCE_DIR=<checkout> -P IncludeDirection.cmake
#
# Run by the test qel_include_direction. A layer reaches only the layers below
# it; an include without a folder ("FuzzSupport.h") is the file's own folder.

cmake_minimum_required(VERSION 3.25)

# folder: the folders its files may include from, besides its own
set(qel_layers_below_platform "")
set(qel_layers_below_impulse  platform)
set(qel_layers_below_contents platform)
set(qel_layers_below_install  contents impulse platform)
set(qel_layers_below_package  contents impulse platform)
set(qel_layers_below_ui       install contents impulse platform)
set(qel_layers_below_app      ui install contents impulse platform)
set(qel_layers_below_cli      install contents impulse platform)
set(qel_layers_below_tools    ui package contents impulse platform)   # the icon tool draws ui/AppIcon
set(qel_layers_below_bench    ui install contents impulse platform support)   # the status log; tests/support's ProgramRunner
set(qel_layers_below_fuzz     install contents impulse platform)

set(qel_checked_folders platform impulse contents install package ui app cli tools bench fuzz)

if(NOT QEL_SOURCE_DIR)
    message(FATAL_ERROR "Give the checkout as -DQEL_SOURCE_DIR=<folder>")
endif()

set(wrong_way "")
set(checked 0)

foreach(folder ${qel_checked_folders})
    set(allowed ${folder} ${qel_layers_below_${folder}})
    file(GLOB_RECURSE sources "${QEL_SOURCE_DIR}/${folder}/*.h" "${QEL_SOURCE_DIR}/${folder}/*.cpp")

    foreach(source ${sources})
        math(EXPR checked "${checked} + 1")
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")

        foreach(include ${includes})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" included_folder "${include}")

            if(NOT included_folder IN_LIST allowed)
                file(RELATIVE_PATH name "${QEL_SOURCE_DIR}" "${source}")
                string(STRIP "${include}" include)
                string(REPLACE ";" " " reachable "${qel_layers_below_${folder}}")
                list(APPEND wrong_way "  ${name}: ${include} (${folder}/ reaches only: ${reachable})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "No sources found below ${QEL_SOURCE_DIR}")
endif()

if(wrong_way)
    list(LENGTH wrong_way count)
    string(REPLACE ";" "\n" wrong_way "${wrong_way}")
    message(FATAL_ERROR "${count} include(s) of a layer above or beside the including one:\n${wrong_way}")
endif()

message(STATUS "Includes of ${checked} files point down the layers")
