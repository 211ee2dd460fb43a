# Runs TOOL FILE; any output (a warning, a hint) fails like an error does.
execute_process(COMMAND ${TOOL} ${FILE} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "${TOOL} ${FILE}: ${result}\n${out}")
endif()
