# Fails when the pure library (ARCHIVE) holds a writable global: a data, bss, common, weak or
# unique object in nm's list (B b D d G g S s C V v u) that lies in a section a program may write,
# less what the compiler and the sanitizers add on their own (the personality reference of
# exception tables, instrumentation data). Read-only sections (.rodata...) hold constants, such as
# the standard library's tables that a build without inlining keeps as unique objects; relocated
# constants (.data.rel.ro: vtables, type information) are read-only once the program is loaded.
execute_process(COMMAND ${NM} -f sysv ${ARCHIVE} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm ${ARCHIVE} failed: ${err}")
endif()
string(REGEX REPLACE "[][;]" "_" out "${out}")   # no list syntax inside a line
string(REPLACE "\n" ";" lines "${out}")
set(object "")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Symbols from .*\\.a_(.+)_:$")
    set(object "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^|]+)\\|[^|]*\\| *([BbDdGgSsCVvu]) *\\|[^|]*\\|[^|]*\\|[^|]*\\|(.*)$")
    string(STRIP "${CMAKE_MATCH_1}" name)
    set(kind "${CMAKE_MATCH_2}")
    string(STRIP "${CMAKE_MATCH_3}" section)
    set(tools "^(DW\\.ref\\.__gxx_personality_v0|_*asan|__odr_asan|__ubsan|__sancov|__llvm_gcov|__llvm_prf|\\.L)")
    if(NOT section MATCHES "^\\.(rodata|data\\.rel\\.ro)" AND NOT name MATCHES "${tools}")
      string(APPEND found "\n  ${object}: ${kind} ${name} (${section})")
    endif()
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "writable globals in the pure library (pass settings, sinks and buffers in instead):${found}")
endif()
message(STATUS "no writable global in ${ARCHIVE}")
