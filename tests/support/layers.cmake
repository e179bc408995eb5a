# The folders' layers: a folder includes no header of a folder above it, so the libraries link
# without a cycle (platform <- core, langcore <- xindex <- table <- mtxindex <- lang). Run with
# -DROOT=<source folder>; fails naming every include that crosses a layer upwards.
set(rules
  "platform:core lang table mtxindex xindex"
  "core:lang table mtxindex xindex"
  "langcore:lang table mtxindex xindex"
  "xindex:lang table mtxindex"
  "table:lang mtxindex"
  "mtxindex:lang")
set(found "")
foreach(rule ${rules})
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 above)
  string(REPLACE " " ";" above "${above}")
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(f ${files})
    file(STRINGS "${f}" lines REGEX "^#include \"")
    foreach(line ${lines})
      foreach(a ${above})
        if(line MATCHES "^#include \"${a}/")
          file(RELATIVE_PATH rel "${ROOT}" "${f}")
          string(APPEND found "${rel}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes across the layers:\n${found}")
endif()
