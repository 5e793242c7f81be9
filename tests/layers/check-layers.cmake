# cmake -DSOURCE_DIR=<src> -DLAYERS=<a|b|name: c d|...> -P check-layers.cmake
# Fails when a file of src/<folder>/ includes a header of a folder whose layer
# comes after its own in LAYERS (the build's ZANTOR_LAYERS, bottom first), or
# when a folder of src/ has no place in LAYERS. Folders of one layer may
# include each other.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ZantorLayers.cmake)
string(REPLACE "|" ";" layers "${LAYERS}")
zantor_parse_layers(${layers})

set(problems "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${SOURCE_DIR}/${folder} AND NOT DEFINED ZANTOR_LAYER_INDEX_${folder})
    string(APPEND problems "src/${folder}/ has no place in the layer order\n")
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.c)
list(SORT files)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(NOT DEFINED ZANTOR_LAYER_INDEX_${folder})
    continue()
  endif()
  set(own ${ZANTOR_LAYER_INDEX_${folder}})
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^/\">]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" target "${header}")
    if(DEFINED ZANTOR_LAYER_INDEX_${target} AND ZANTOR_LAYER_INDEX_${target} GREATER own)
      string(APPEND problems
        "src/${file}: includes ${header}: layer ${ZANTOR_LAYER_NAME_OF_${target}} is above ${ZANTOR_LAYER_NAME_OF_${folder}}\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that point up the layers:\n${problems}")
endif()
list(LENGTH files count)
message(STATUS "${count} files include only their own layer and the layers below")
