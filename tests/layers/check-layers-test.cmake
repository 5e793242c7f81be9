# cmake -DCHECK=<check-layers.cmake> -DWORK_DIR=<dir> -P check-layers-test.cmake
# Runs the layer check over small trees: one that keeps the order, and ones
# with an include pointing up or a folder without a layer, which must fail.
set(layers "base|middle|top: top side")

function(check_tree name expect)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}/${name} -DLAYERS=${layers} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "pass" AND NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: the check failed on a tree that keeps the order:\n${err}")
  elseif(expect STREQUAL "fail" AND result EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed a tree it should refuse")
  elseif(expect STREQUAL "fail" AND ARGN)
    if(NOT err MATCHES "${ARGN}")
      message(FATAL_ERROR "${name}: the check did not name the fault (${ARGN}):\n${err}")
    endif()
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR}/ordered/base/A.h "#pragma once\n#include <vector>\n#include <X11/Xlib.h>\n")
file(WRITE ${WORK_DIR}/ordered/middle/B.cpp "#include \"base/A.h\"\n#include \"middle/B.h\"\n")
file(WRITE ${WORK_DIR}/ordered/top/C.cpp "#include \"side/D.h\"\n#include \"middle/B.h\"\n")
file(WRITE ${WORK_DIR}/ordered/side/D.cpp "  #  include \"top/C.h\"\n")
check_tree(ordered pass)

file(WRITE ${WORK_DIR}/upward/base/A.cpp "#include \"base/A.h\"\n#include \"middle/B.h\"\n")
file(WRITE ${WORK_DIR}/upward/middle/B.h "#pragma once\n")
check_tree(upward fail "src/base/A.cpp: includes middle/B.h: layer middle is above base")

file(WRITE ${WORK_DIR}/angled/middle/B.h "#include <side/D.h>\n")
check_tree(angled fail "src/middle/B.h: includes side/D.h: layer top is above middle")

file(WRITE ${WORK_DIR}/unplaced/extra/E.cpp "#include \"base/A.h\"\n")
check_tree(unplaced fail "src/extra/ has no place")
