# tovan_run_checked(COMMAND...): runs a command from a CMake script, prints what it printed and
# stops the script with that output when it fails.
function(tovan_run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${out}")
  endif()
  message("${out}")
endfunction()
