# Installs the build into PREFIX and checks that every file of a desktop program is there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

include(GNUInstallDirs)
string(REPLACE "," ";" sizes "${ICON_SIZES}")
set(expected
    ${CMAKE_INSTALL_BINDIR}/marnook
    ${CMAKE_INSTALL_BINDIR}/marnook-record
    ${CMAKE_INSTALL_BINDIR}/marnook-boardsim
    ${CMAKE_INSTALL_DATADIR}/applications/${APP_ID}.desktop
    ${CMAKE_INSTALL_DATADIR}/metainfo/${APP_ID}.metainfo.xml)
foreach(file IN LISTS expected)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

# Each icon is a PNG of the size its folder names: width and height sit at bytes 16..23.
foreach(size IN LISTS sizes)
    set(icon ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
    list(APPEND expected ${icon})
    if(NOT EXISTS ${PREFIX}/${icon})
        message(FATAL_ERROR "not installed: ${icon}")
    endif()
    file(READ ${PREFIX}/${icon} header LIMIT 24 HEX)
    math(EXPR hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING ${hex} 2 -1 digits)
    string(LENGTH ${digits} length)
    math(EXPR pad "8 - ${length}")
    string(REPEAT "0" ${pad} zeros)
    set(dimension "${zeros}${digits}")
    string(TOLOWER "89504e470d0a1a0a0000000d49484452${dimension}${dimension}" wanted)
    if(NOT header STREQUAL wanted)
        message(FATAL_ERROR "icon ${size}x${size} is not a ${size} x ${size} PNG: ${header}")
    endif()
endforeach()

# Nothing beyond the program's own files: no test, benchmark or library gets installed.
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed files differ from the expected list:\n${installed}")
endif()
