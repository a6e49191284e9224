# The build refuses to garble the texts: common/text.cpp compiles with the flags that make its
# literals code page 936 bytes, and is refused without them, by the check in common/text.h and
# nothing else. Run with -DCOMPILER=... -DSOURCE_DIR=... (cmake -P).
set(guard "string literals are not code page 936 bytes")
# Each case: its name, whether it must compile, and its charset flags (a comma for none).
set(cases
  "with the flags|yes|-finput-charset=UTF-8,-fexec-charset=GBK"
  "without -fexec-charset|no|-finput-charset=UTF-8"
  "with -fexec-charset=UTF-8|no|-finput-charset=UTF-8,-fexec-charset=UTF-8")
set(failed FALSE)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 compiles)
  list(GET parts 2 flags)
  string(REPLACE "," ";" flags "${flags}")
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} -I${SOURCE_DIR}
            ${SOURCE_DIR}/common/text.cpp
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${guard}" at)
  if(compiles AND NOT status EQUAL 0)
    message(SEND_ERROR "${name}: did not compile:\n${output}")
    set(failed TRUE)
  elseif(NOT compiles AND status EQUAL 0)
    message(SEND_ERROR "${name}: compiled, so its literals would ship as UTF-8")
    set(failed TRUE)
  elseif(NOT compiles AND at EQUAL -1)
    message(SEND_ERROR "${name}: refused, but not by the check on the literals:\n${output}")
    set(failed TRUE)
  else()
    message(STATUS "${name}: ${status}\n${output}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the build does not refuse literals that are not code page 936")
endif()
