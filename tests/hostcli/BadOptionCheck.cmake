# A tool given an option it does not know ends with CODE after a message on
# the standard error stream that starts with its name and points to its
# --help (a tool that needs an argument may name that one first).
execute_process(COMMAND "${TOOL}" --no-such-option RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL CODE OR NOT err MATCHES "^${NAME}: [^\n]+\ntry ${NAME} --help\n$")
  message(FATAL_ERROR "${NAME} --no-such-option: exit ${rc} (wanted ${CODE}), got\n${out}${err}")
endif()
