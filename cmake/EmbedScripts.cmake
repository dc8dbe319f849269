# Writes a C++ source that holds scripts as string constants, so that what
# runs in a page is part of the program and cannot change under it:
#   cmake -DOUTPUT=file.cpp -DHEADER=name.h -DNAMESPACE=ns -DSCRIPTS="kName=path|..." -P EmbedScripts.cmake
# A script that holds the raw string's delimiter is refused.
set(delimiter "pageSifterScript")
set(source "// Made by cmake/EmbedScripts.cmake from the scripts named below; do not edit.\n")
string(APPEND source "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
foreach(entry IN LISTS SCRIPTS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" text)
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
