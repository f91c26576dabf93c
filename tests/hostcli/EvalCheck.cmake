# vexlune-eval scores only the photos the detections name (a photo searched
# without faces is named by a line of its own); --all-labels counts the faces
# of the others as misses; --curve sweeps the confidence as a report level.
file(MAKE_DIRECTORY "${DIR}")
file(WRITE "${DIR}/labels.txt" "a.jpg 10 10 50 50\nb.jpg 0 0 20 20\nb.jpg 40 40 20 20\nc.jpg 5 5 30 30\n")
file(WRITE "${DIR}/found.txt" "a.jpg\na.jpg 12 11 50 50 0.9 0\nc.jpg\n# seconds 0.1\n")
function(expect args tp fp misses)
  execute_process(COMMAND "${EVAL}" ${args} "${DIR}/labels.txt" "${DIR}/found.txt"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(want "true positives ${tp}\nfalse positives ${fp}\nmisses ${misses}\n")
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${want}$")
    message(FATAL_ERROR "vexlune-eval ${args}: exit ${rc}, wanted\n${want}got\n${out}${err}")
  endif()
endfunction()
expect("" 1 0 1)             # a.jpg found, c.jpg missed; b.jpg not scored
expect("--all-labels" 1 0 3) # b.jpg's two faces count as misses

# Levels 0.9 (a.jpg's face), 0.8 (a false hit), 0.7 (c.jpg's face), 0.6 (a false hit).
file(WRITE "${DIR}/swept.txt" "a.jpg 12 11 50 50 0.9 0\nc.jpg 200 200 30 30 0.8 0\nc.jpg 6 5 30 30 0.7 0\n"
                              "a.jpg 300 300 20 20 0.6 0\n")
execute_process(COMMAND "${EVAL}" --curve "${DIR}/labels.txt" "${DIR}/swept.txt"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(want "faces 2; found with at most 0 false hits 1, 1 false hit 2, 2 false hits 2\n")
if(NOT rc EQUAL 0 OR NOT out MATCHES "0.9 1 0\n0.8 1 1\n0.7 2 1\n0.6 2 2\n${want}$")
  message(FATAL_ERROR "vexlune-eval --curve: exit ${rc}, got\n${out}${err}")
endif()

# vexlune-host's records are read as well (the same faces as found.txt, a
# filtered score as the confidence).
file(WRITE "${DIR}/found.jsonl"
  "{\"input\":\"dir/a.jpg\",\"width\":90,\"height\":90,\"filtered\":true,"
  "\"faces\":[{\"box\":{\"x\":12,\"y\":11,\"width\":50,\"height\":50},\"score\":-0.5}]}\n"
  "{\"input\":\"dir/c.jpg\",\"width\":90,\"height\":90,\"filtered\":true,\"faces\":[]}\n")
execute_process(COMMAND "${EVAL}" "${DIR}/labels.txt" "${DIR}/found.jsonl"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "true positives 1\nfalse positives 0\nmisses 1\n$")
  message(FATAL_ERROR "vexlune-eval on host records: exit ${rc}, got\n${out}${err}")
endif()

# Input that is not what the tools write is an error with a message, never
# a count: a host record of an input it could not read, and a photo the
# labels do not list (in vexlune-detect's lines).
file(WRITE "${DIR}/unread.jsonl" "{\"input\":\"a.jpg\",\"error\":\"cannot read a.jpg\"}\n")
file(WRITE "${DIR}/unlabelled.txt" "d.jpg\nd.jpg 1 2 3 4 0.5 0\n")
foreach(case "unread.jsonl|could not read" "unlabelled.txt|d.jpg, which")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 input)
  list(GET case 1 message)
  execute_process(COMMAND "${EVAL}" "${DIR}/labels.txt" "${DIR}/${input}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "${message}" OR NOT out STREQUAL "")
    message(FATAL_ERROR "vexlune-eval on ${input}: exit ${rc}, wanted an error naming '${message}', got\n${out}${err}")
  endif()
endforeach()
