# zantor_parse_layers(<entries...>): reads layer entries, bottom first, each a
# folder or "name: folders" (a layer of several folders, named after its
# first). Sets ZANTOR_LAYER_NAMES (one per layer), ZANTOR_LAYER_<name> (its
# folders), ZANTOR_LAYER_INDEX_<folder> and ZANTOR_LAYER_NAME_OF_<folder>, and
# ZANTOR_SUBSYSTEMS (every folder, bottom first). Used by the build and by the
# suite's layer check.
macro(zantor_parse_layers)
  set(ZANTOR_LAYER_NAMES "")
  set(ZANTOR_SUBSYSTEMS "")
  set(_index 0)
  foreach(_entry ${ARGN})
    if(_entry MATCHES "^([a-z]+): *(.*)$")
      set(_name ${CMAKE_MATCH_1})
      string(REPLACE " " ";" _folders "${CMAKE_MATCH_2}")
    else()
      set(_name ${_entry})
      set(_folders ${_entry})
    endif()
    list(APPEND ZANTOR_LAYER_NAMES ${_name})
    set(ZANTOR_LAYER_${_name} ${_folders})
    foreach(_folder IN LISTS _folders)
      set(ZANTOR_LAYER_INDEX_${_folder} ${_index})
      set(ZANTOR_LAYER_NAME_OF_${_folder} ${_name})
      list(APPEND ZANTOR_SUBSYSTEMS ${_folder})
    endforeach()
    math(EXPR _index "${_index} + 1")
  endforeach()
endmacro()
