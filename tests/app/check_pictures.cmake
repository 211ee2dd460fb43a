# Takes the pictures again into a folder of its own and compares the windows' outlines with the
# checked-in ones: a control added, renamed or moved to another size shows as a changed line.
# -DPROGRAM=marnook-screenshots -DEXPECTED=docs/screenshots/pictures.txt -DWORK=folder
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${PROGRAM}" "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "marnook-screenshots failed (${status})")
endif()
file(READ "${EXPECTED}" expected)
file(READ "${WORK}/pictures.txt" actual)
if(NOT expected STREQUAL actual)
    execute_process(COMMAND diff -u "${EXPECTED}" "${WORK}/pictures.txt")
    message(FATAL_ERROR "The windows no longer match the README's pictures: remake them with "
        "scripts/screenshots.sh and check the new pictures in.")
endif()
