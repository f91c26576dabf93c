# One case of the include check: runs CHECK (cmake/CheckStageIncludes.cmake)
# on CASE/tree with the build's stage order (STAGES_FILE). With
# CASE/expected.txt the check must fail, print each of its lines and report
# no other fault, and leave no stamp; without it, the check must pass
# silently and touch the stamp (in WORK).
set(stamp "${WORK}/stamp")
file(REMOVE "${stamp}")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${CASE}/tree -DSTAGES_FILE=${STAGES_FILE} -DSTAMP=${stamp}
                        -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX MATCHALL "[^\n]*: error: [^\n]*" reported "${output}")
list(LENGTH reported reported_count)

set(expected "")
if(EXISTS "${CASE}/expected.txt")
  file(STRINGS "${CASE}/expected.txt" expected)
endif()
list(LENGTH expected expected_count)

set(problems "")
if(expected_count EQUAL 0)
  if(NOT result EQUAL 0 OR NOT EXISTS "${stamp}")
    string(APPEND problems "the check should pass and touch the stamp (result ${result})\n")
  endif()
else()
  if(result EQUAL 0 OR EXISTS "${stamp}")
    string(APPEND problems "the check should fail and leave no stamp (result ${result})\n")
  endif()
  foreach(line IN LISTS expected)
    string(FIND "${output}" "${line}" at)
    if(at EQUAL -1)
      string(APPEND problems "missing: ${line}\n")
    endif()
  endforeach()
endif()
if(NOT reported_count EQUAL expected_count)
  string(APPEND problems "${reported_count} fault(s) reported, ${expected_count} expected\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}The check's output:\n${output}")
endif()
