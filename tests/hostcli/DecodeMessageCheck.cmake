# vexlune-detect names a photo it cannot decode as vexlune-host does (the
# message of the host's record), and still searches the other photos.
file(MAKE_DIRECTORY "${DIR}")
set(cut "${DIR}/cut.jpg")
execute_process(COMMAND head -c 3000 "${PHOTO}" OUTPUT_FILE "${cut}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot write ${cut}")
endif()
execute_process(COMMAND "${HOST}" --quiet "${cut}" OUTPUT_VARIABLE record ERROR_QUIET)
string(JSON message ERROR_VARIABLE failed GET "${record}" error)
if(failed OR NOT message MATCHES "damaged, cut off")
  message(FATAL_ERROR "vexlune-host on a cut-off JPEG: no such error in\n${record}")
endif()
execute_process(COMMAND "${DETECT}" --threads 1 "${cut}" "${PHOTO}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
string(FIND "${err}" "vexlune-detect: ${message}\n" at)
if(NOT rc EQUAL 1 OR at EQUAL -1 OR NOT out MATCHES "\n${PHOTO} [0-9]+ [0-9]+ [0-9]+ [0-9]+ ")
  message(FATAL_ERROR "vexlune-detect on a cut-off JPEG and a photo: exit ${rc}, wanted the host's message\n"
                      "${message}\ngot\n${err}${out}")
endif()
