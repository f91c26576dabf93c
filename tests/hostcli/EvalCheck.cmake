# vexlune-eval scores only the photos the detections name (a photo searched
# without faces is named by a line of its own); --all-labels counts the faces
# of the others as misses.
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
