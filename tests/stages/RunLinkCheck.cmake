# The link rule of the stages' targets: configures links/ in WORK with
# UPWARD; an upward link must fail the configuration naming both targets and
# stages, a downward one must pass.
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/links -B ${WORK}
                        -DVEXLUNE_CMAKE_DIR=${VEXLUNE_CMAKE_DIR} -DUPWARD=${UPWARD}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
set(fault "Low (stage low) links High of the stage high above it")
string(FIND "${flat}" "${fault}" at)
if(UPWARD AND (result EQUAL 0 OR at EQUAL -1))
  message(FATAL_ERROR "the upward link should fail with '${fault}':\n${output}")
elseif(NOT UPWARD AND NOT result EQUAL 0)
  message(FATAL_ERROR "the downward link should pass:\n${output}")
endif()
