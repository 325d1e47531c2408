# SPDX-License-Identifier: GPL-2.0-or-later
# cmake -DPROGRAM=... -DARGUMENT=... -DOUTPUT=... -P capture_output.cmake
# Runs PROGRAM ARGUMENT and writes its standard output to OUTPUT, only when
# the program succeeds.
execute_process(COMMAND ${PROGRAM} ${ARGUMENT}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} failed: ${status}")
endif()
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
