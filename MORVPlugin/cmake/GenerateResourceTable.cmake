# Turns a resource list into the module's resource table (a C++ source).
# Usage: cmake -DLIST=<list file> -DOUTPUT=<.cpp> -P GenerateResourceTable.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT LIST OR NOT OUTPUT)
  message(FATAL_ERROR "LIST and OUTPUT are required")
endif()

get_filename_component(list_dir "${LIST}" DIRECTORY)
file(STRINGS "${LIST}" lines)

set(arrays "")
set(entries "")
set(count 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields nfields)
  if(NOT nfields EQUAL 4)
    message(FATAL_ERROR "${LIST}: expected 'name type file mode' in: ${line}")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 type)
  list(GET fields 2 file)
  list(GET fields 3 mode)
  if(NOT name MATCHES "^[A-Za-z0-9_]+$" OR NOT type MATCHES "^[A-Za-z0-9_]+$")
    message(FATAL_ERROR "${LIST}: names and types are letters, digits and underscores: ${line}")
  endif()
  if(NOT IS_ABSOLUTE "${file}")
    set(file "${list_dir}/${file}")
  endif()
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${LIST}: missing file ${file}")
  endif()

  if(mode STREQUAL "binary")
    file(READ "${file}" hex HEX)
  elseif(mode STREQUAL "text" OR mode STREQUAL "crlf")
    file(READ "${file}" hex HEX)
    # Work on the hex digits so that no character of the text is special.
    string(REGEX REPLACE "0d0a" "0a" hex "${hex}")
    if(mode STREQUAL "text")
      string(REGEX REPLACE "0a$" "" hex "${hex}")
    else()
      if(NOT hex STREQUAL "" AND NOT hex MATCHES "0a$")
        string(APPEND hex "0a")
      endif()
      # Byte-wise: split into pairs first so that "0a" is only matched on a
      # byte boundary.
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1;" pairs "${hex}")
      set(hex "")
      foreach(pair IN LISTS pairs)
        if(pair STREQUAL "0a")
          string(APPEND hex "0d0a")
        else()
          string(APPEND hex "${pair}")
        endif()
      endforeach()
    endif()
  else()
    message(FATAL_ERROR "${LIST}: unknown mode '${mode}' (text, crlf or binary): ${line}")
  endif()

  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  if(size EQUAL 0)
    set(bytes "0")
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  endif()
  string(APPEND arrays "const unsigned char kResource${count}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${name}\", \"${type}\", kResource${count}, ${size}u},\n")
  math(EXPR count "${count} + 1")
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "${LIST}: no resources")
endif()

set(source "// Generated from ${LIST}; edit the list, not this file.
#include \"MORVPlugin/api/source/ModuleResources.h\"

namespace {
${arrays}} // namespace

const MORV::ModuleResource kModuleResourceTable[] = {
${entries}};
const size_t kModuleResourceCount = ${count};
")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
