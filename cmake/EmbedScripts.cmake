# Writes a C++ source that holds scripts as string constants, so that what
# runs in a page is part of the program and cannot change under it:
#   cmake -DOUTPUT=file.cpp -DHEADER=name.h -DNAMESPACE=ns -DSCRIPTS="kName=path|..."
#         [-DINCLUDE_DIRS="dir|..."] -P EmbedScripts.cmake
# A line "// include: file.js" in a script is replaced by that file, looked
# for beside the script, then in INCLUDE_DIRS; a missing one stops the build.
# A script that holds the raw string's delimiter is refused.
set(delimiter "pageSifterScript")
set(source "// Made by cmake/EmbedScripts.cmake from the scripts named below; do not edit.\n")
string(APPEND source "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
string(REPLACE "|" ";" INCLUDE_DIRS "${INCLUDE_DIRS}")
foreach(entry IN LISTS SCRIPTS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" text)
  get_filename_component(own_dir "${path}" DIRECTORY)
  string(REGEX MATCHALL "// include: [^\n]+" includes "${text}")
  foreach(include IN LISTS includes)
    string(REPLACE "// include: " "" included_name "${include}")
    set(included_path "")
    foreach(dir IN ITEMS "${own_dir}" ${INCLUDE_DIRS})
      if(included_path STREQUAL "" AND EXISTS "${dir}/${included_name}")
        set(included_path "${dir}/${included_name}")
      endif()
    endforeach()
    if(included_path STREQUAL "")
      message(FATAL_ERROR "${path} includes ${included_name}, which is in none of: ${own_dir} ${INCLUDE_DIRS}"
                          " (scripts/install-deps installs the third-party ones)")
    endif()
    file(READ "${included_path}" included_text)
    string(REPLACE "${include}" "${included_text}" text "${text}")
  endforeach()
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the string )${delimiter}\" and cannot be embedded")
  endif()
  string(APPEND source "\n// ${path}\nextern const char* const ${name} = R\"${delimiter}(${text})${delimiter}\";\n")
endforeach()
string(APPEND source "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
