# The floor checker on tiny trees: a sound tree passes, and each kind of bad include fails and is
# named. Usage: cmake -DCHECKER=<check_floors.cmake> -DWORK=<scratch folder> -P check_floors_test.cmake

# Writes a tree under WORK/<name>: pairs of "relative/file.cpp" "included/header.h".
function(make_tree name)
  set(root "${WORK}/${name}")
  file(REMOVE_RECURSE "${root}")
  set(pairs ${ARGN})
  list(LENGTH pairs n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} file)
    list(GET pairs ${j} header)
    file(APPEND "${root}/${file}" "#include <vector>\n#include \"${header}\"\n")
  endforeach()
endfunction()

# Runs the checker on WORK/<name>; sets <rc> and <out> (both streams).
function(run_checker name rc out)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSRC=${WORK}/${name}" -P "${CHECKER}"
                  RESULT_VARIABLE r OUTPUT_VARIABLE o ERROR_VARIABLE e)
  set(${rc} "${r}" PARENT_SCOPE)
  set(${out} "${o}${e}" PARENT_SCOPE)
endfunction()

set(failures "")

# Down a floor, own folder, a sub-folder up to the folder it sits in, and the top floor down to the bottom.
make_tree(sound
  "platform/os.cpp" "model/app_error.h"
  "platform/os.h" "platform/text.h"
  "shell/window/host.cpp" "shell/invoke.h"
  "shell/window/host.h" "shell/window/queue.h"
  "scan/scan.cpp" "velarro/ini.h"
  "app/run.cpp" "model/overloaded.h")
run_checker(sound rc out)
string(FIND "${out}" "check_floors: 6 files" counted)
if(NOT rc EQUAL 0 OR counted EQUAL -1)
  string(APPEND failures "sound tree refused (${rc}):\n${out}\n")
endif()

# Each bad tree: the good include beside one bad one, and the text the report must hold.
set(bad_cases
  "up_a_floor|scan/scan.cpp|plan/copy_plan.h|scan/scan.cpp: #include \"plan/copy_plan.h\""
  "same_floor_sibling|fs/walk.cpp|velarro/ini.h|fs/walk.cpp: #include \"velarro/ini.h\""
  "parent_into_sub_folder|shell/invoke.cpp|shell/window/host.h|shell/invoke.cpp: #include \"shell/window/host.h\""
  "unknown_target|commands/x.cpp|gadgets/thing.h|the folder \"gadgets\" has no floor"
  "unknown_source|extras/x.cpp|model/app_error.h|the folder \"extras\" has no floor")
foreach(c IN LISTS bad_cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(GET parts 2 header)
  list(GET parts 3 expected)
  make_tree(${name} "platform/os.cpp" "model/app_error.h" "${file}" "${header}")
  run_checker(${name} rc out)
  string(FIND "${out}" "${expected}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    string(APPEND failures "${name}: expected a failure naming '${expected}', got (${rc}):\n${out}\n")
  endif()
  string(FIND "${out}" "platform/os.cpp" good_named)
  if(NOT good_named EQUAL -1)
    string(APPEND failures "${name}: the sound include was reported too:\n${out}\n")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
