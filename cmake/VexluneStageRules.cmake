# The rules of the module's stages, shared by the build (VexluneTargets.cmake)
# and the include check (CheckStageIncludes.cmake, run with cmake -P).
#
# A stage is a folder named from the project root. The stages are listed
# lowest first (VEXLUNE_STAGES in the root CMakeLists.txt), and a file of one
# stage may include, and its target link, only its own stage and the stages
# before it. A path belongs to the longest stage folder that holds it.

# The files of a stage the include check reads.
set(VEXLUNE_STAGE_SOURCE_PATTERNS *.h *.hpp *.inl *.c *.cpp)

# vexlune_stage_index(OUT PATH STAGE...)
# OUT: the index in the STAGEs of the stage that holds PATH (relative to the
# project root), or -1 when none does.
function(vexlune_stage_index out path)
  set(found -1)
  set(found_length 0)
  set(index 0)
  foreach(stage IN LISTS ARGN)
    string(LENGTH "${stage}/" length)
    string(SUBSTRING "${path}/" 0 ${length} head)
    if(head STREQUAL "${stage}/" AND length GREATER found_length)
      set(found ${index})
      set(found_length ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vexlune_stage_sources(OUT ROOT [CONFIGURE_DEPENDS] STAGES stage...)
# OUT: every file of the stage folders under ROOT the include check reads,
# relative to ROOT and sorted. CONFIGURE_DEPENDS (project mode only): a file
# added or removed there configures the build again.
function(vexlune_stage_sources out root)
  cmake_parse_arguments(ARG "CONFIGURE_DEPENDS" "" "STAGES" ${ARGN})
  set(flags "")
  if(ARG_CONFIGURE_DEPENDS)
    set(flags CONFIGURE_DEPENDS)
  endif()
  set(globs "")
  foreach(stage IN LISTS ARG_STAGES)
    foreach(pattern IN LISTS VEXLUNE_STAGE_SOURCE_PATTERNS)
      list(APPEND globs "${root}/${stage}/${pattern}")
    endforeach()
  endforeach()
  file(GLOB_RECURSE files ${flags} RELATIVE "${root}" ${globs})
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
