# Makes the .deb with cpack in WORK and checks its dependencies and its files.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB debs ${WORK}/*.deb)
list(LENGTH debs count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} packages (${result}):\n${out}")
endif()

execute_process(COMMAND dpkg-deb --field ${debs} Depends OUTPUT_VARIABLE depends RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot read the package's dependencies (${result})")
endif()
foreach(package libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libstdc\\+\\+6 libc6 qt6-qpa-plugins qt6-translations-l10n)
    if(NOT depends MATCHES "(^|, )${package}( |,|$)")
        message(FATAL_ERROR "Depends lacks ${package}: ${depends}")
    endif()
endforeach()

execute_process(COMMAND dpkg-deb --contents ${debs} OUTPUT_VARIABLE contents RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot list the package's files (${result})")
endif()
foreach(file ./usr/bin/marnook ./usr/bin/marnook-record ./usr/bin/marnook-boardsim
        ./usr/share/applications/${APP_ID}.desktop ./usr/share/metainfo/${APP_ID}.metainfo.xml
        ./usr/share/icons/hicolor/256x256/apps/${APP_ID}.png)
    string(FIND "${contents}" " ${file}\n" at)
    if(at LESS 0)
        message(FATAL_ERROR "not in the package: ${file}\n${contents}")
    endif()
endforeach()
