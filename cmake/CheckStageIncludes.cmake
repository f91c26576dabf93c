# The include check of the module's stages (the rules: VexluneStageRules.cmake).
#   cmake -DROOT=dir -DSTAGES_FILE=file [-DSTAMP=file] -P CheckStageIncludes.cmake
# ROOT: the tree to check (the project root); STAGES_FILE: the stages, one a
# line, lowest first; STAMP: touched when the check passes.
#
# Reads every #include "..." line of the stages' sources. The included path is
# resolved as the compiler does: from the including file's folder when the
# file is there, else from ROOT. A path in no stage (the public header in
# include/, a generated file) is not checked. Every include of a stage above
# the including file's own is reported as FILE:LINE with the two stages, and
# the check then fails.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/VexluneStageRules.cmake")

foreach(required ROOT STAGES_FILE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CheckStageIncludes.cmake needs -D${required}=...")
  endif()
endforeach()
file(STRINGS "${STAGES_FILE}" stages)

# OUT: the line number in FILE of the first line that is TEXT.
function(line_number_of out file text)
  file(READ "${file}" content)
  string(FIND "\n${content}" "\n${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX REPLACE "[^\n]+" "" newlines "${before}")
  string(LENGTH "${newlines}" count)
  math(EXPR count "${count} + 1")
  set(${out} ${count} PARENT_SCOPE)
endfunction()

vexlune_stage_sources(files "${ROOT}" STAGES ${stages})
set(include_line "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
set(faults 0)
foreach(file IN LISTS files)
  file(STRINGS "${ROOT}/${file}" lines REGEX "${include_line}" ENCODING UTF-8)
  if(NOT lines)
    continue()
  endif()
  vexlune_stage_index(own "${file}" ${stages})
  get_filename_component(folder "${file}" DIRECTORY)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${include_line}" included "${line}")
    set(included "${CMAKE_MATCH_1}")
    if(EXISTS "${ROOT}/${folder}/${included}")
      set(included "${folder}/${included}")
    endif()
    cmake_path(NORMAL_PATH included)
    vexlune_stage_index(other "${included}" ${stages})
    if(other GREATER own)
      list(GET stages ${own} own_stage)
      list(GET stages ${other} other_stage)
      line_number_of(number "${ROOT}/${file}" "${line}")
      message(NOTICE "${file}:${number}: error: the stage ${own_stage} includes \"${included}\" "
                     "of the stage ${other_stage}, which lies above it")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  list(JOIN stages ", " order)
  message(FATAL_ERROR "${faults} include(s) against the stage order (lowest first: ${order}); "
                      "move the code used to a lower stage or change the stage order "
                      "(VEXLUNE_STAGES in CMakeLists.txt)")
endif()
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
