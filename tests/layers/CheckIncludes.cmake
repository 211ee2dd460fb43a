cmake_minimum_required(VERSION 3.25)
# Fails when a file under SOURCE_DIR includes a header of a folder above its own. Run with
#   cmake -DSOURCE_DIR=<src> -P CheckIncludes.cmake
# The folders from the bottom up; a folder may include its own headers and those of folders
# below it, never one of its rank or above (app and the recorder share the top and stay apart).
set(ranks platform:0 settings:1 link:2 acquisition:3 results:4 scope:5 mqtt:6 app:7 recorder:7)
# The two ways up that the program means: the settings dialog hands the chosen port to the link,
# and the acquisition window shows the result views.
set(allowed
    "settings/PortSettingWindow.cpp>link"
    "settings/PortSettingWindow.h>link"
    "acquisition/ADINControlWindow.cpp>results"
    "acquisition/ADINControlWindow.h>results")

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR "SOURCE_DIR (the src folder) is not given or is no folder: '${SOURCE_DIR}'")
endif()

function(rank_of folder out)
    set(rank "")
    foreach(pair IN LISTS ranks)
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 name)
        if(name STREQUAL folder)
            list(GET pair 1 rank)
        endif()
    endforeach()
    set(${out} "${rank}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h.in")
set(faults "")
set(count 0)
foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" folder "${source}")
    rank_of("${folder}" own)
    if(own STREQUAL "")
        continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^/\">]+/")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "[\"<]([^/\">]+)/" ignored "${line}")
        set(target "${CMAKE_MATCH_1}")
        rank_of("${target}" other)
        if(other STREQUAL "" OR target STREQUAL folder)
            continue()
        endif()
        math(EXPR count "${count} + 1")
        if(other LESS own)
            continue()
        endif()
        if("${source}>${target}" IN_LIST allowed)
            continue()
        endif()
        string(STRIP "${line}" line)
        string(APPEND faults "\n  ${source}: ${line}  (${folder} may not use ${target})")
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes that run upwards:${faults}")
endif()
message(STATUS "${count} includes across folders, none upwards")
