# The layer check (cmake/CheckLayers.cmake) on a small made-up project, one
# case a row: what it must refuse and what it must let through, for library
# sources and test sources alike. A check that lets a wrong-way include pass
# fails nothing else, so it is held here.
#
#   cmake -DCHECKER=cmake/CheckLayers.cmake -DWORK=<scratch folder> -P this

cmake_minimum_required(VERSION 3.25)

# The made-up project: core below sensors below web; each folder a library.
set(FOLDERS "core=lib_core;sensors=lib_sensors;web=lib_web;platform/host=lib_host")

set(failures 0)

# One case: NAME, the FILE (below the project root) and its TEXT ("<semi>"
# for a semicolon, which an argument list cannot carry), what the checked
# target may use (VISIBLE), optional EXCEPTIONS lines, whether the
# check must PASS or FAIL, and texts its output must hold (EXPECT).
function(layer_case)
  cmake_parse_arguments(C "" "NAME;FILE;TEXT;RESULT" "VISIBLE;EXCEPTIONS;EXPECT" ${ARGN})
  set(root ${WORK}/${C_NAME})
  file(REMOVE_RECURSE ${root})
  # Headers the sources may name; a test helper lives below tests/ only.
  foreach(h core/text.h sensors/reader.h sensors/sensorstate.h web/page.h platform/host/host.h)
    file(WRITE ${root}/src/${h} "#pragma once\n")
  endforeach()
  file(WRITE ${root}/tests/platform/host/hosttestutil.h "#pragma once\n")
  string(REPLACE "<semi>" ";" source_text "${C_TEXT}")
  file(WRITE ${root}/${C_FILE} "${source_text}")
  string(REPLACE ";" "\n" exception_text "${C_EXCEPTIONS}")
  file(WRITE ${root}/exceptions.txt "${exception_text}\n")
  file(WRITE ${root}/input.cmake
"set(LIBRARY \"checked_target\")
set(SOURCE_ROOT \"${root}\")
set(FOLDERS \"${FOLDERS}\")
set(VISIBLE \"${C_VISIBLE}\")
set(SOURCES \"${root}/${C_FILE}\")
set(EXCEPTIONS \"${root}/exceptions.txt\")
")
  execute_process(COMMAND ${CMAKE_COMMAND} -DINPUT=${root}/input.cmake -P ${CHECKER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  set(problems)
  if(C_RESULT STREQUAL "PASS" AND NOT rc EQUAL 0)
    list(APPEND problems "the check failed where it must pass")
  elseif(C_RESULT STREQUAL "FAIL" AND rc EQUAL 0)
    list(APPEND problems "the check passed where it must fail")
  endif()
  foreach(e IN LISTS C_EXPECT)
    string(FIND "${text}" "${e}" at)
    if(at EQUAL -1)
      list(APPEND problems "the output lacks \"${e}\"")
    endif()
  endforeach()
  if(problems)
    string(REPLACE ";" "; " problems "${problems}")
    message("FAILED ${C_NAME}: ${problems}\n  output: ${text}")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  else()
    message("ok     ${C_NAME}")
  endif()
endfunction()

layer_case(NAME library_includes_a_folder_it_does_not_link
  FILE src/sensors/reader.cpp TEXT "#include \"web/page.h\"\n"
  VISIBLE sensors core RESULT FAIL
  EXPECT "src/sensors/reader.cpp includes \"web/page.h\" from web (lib_web), which checked_target does not link"
         "src/core/services/")
layer_case(NAME library_includes_what_it_links
  FILE src/web/page.cpp TEXT "#include \"sensors/reader.h\"\n#include \"core/text.h\"\n#include \"page.h\"\n"
  VISIBLE web sensors core RESULT PASS)
layer_case(NAME state_header_includes_above_core
  FILE src/sensors/sensorstate.h TEXT "#include \"web/page.h\"\n"
  VISIBLE sensors core web RESULT FAIL
  EXPECT "src/sensors/sensorstate.h includes \"web/page.h\": a state header may include only its own folder (sensors), core and platform")
layer_case(NAME state_of_a_folder_not_linked
  FILE src/core/text.cpp TEXT "void f(Ctx &ctx) { ctx.web.x = 1<semi> m_ctx->trends.y = 2<semi> }\n"
  VISIBLE core RESULT FAIL
  EXPECT "src/core/text.cpp uses ctx.web" "src/core/text.cpp uses ctx.trends")
layer_case(NAME state_in_a_comment_is_not_a_use
  FILE src/core/text.cpp TEXT "int f() { return 1<semi> } // ctx.web.x<semi>\n"
  VISIBLE core RESULT PASS)
layer_case(NAME an_exception_lets_it_through
  FILE src/sensors/reader.cpp TEXT "#include \"web/page.h\"\n"
  VISIBLE sensors core RESULT PASS
  EXCEPTIONS "sensors/reader.cpp | web/ | a reason")
layer_case(NAME an_exception_that_matches_nothing_is_reported
  FILE src/sensors/reader.cpp TEXT "#include \"core/text.h\"\n"
  VISIBLE sensors core RESULT PASS
  EXCEPTIONS "sensors/reader.cpp | web/page.h | a reason"
  EXPECT "\"sensors/reader.cpp | web/page.h\" no longer matches anything; remove it")
layer_case(NAME test_includes_a_library_it_does_not_link
  FILE tests/core/text_test.cpp TEXT "#include \"core/text.h\"\n#include \"web/page.h\"\n"
  VISIBLE core RESULT FAIL
  EXPECT " tests/core/text_test.cpp includes \"web/page.h\" from web (lib_web), which checked_target does not link"
         "TEST_LINKS_<folder>")
layer_case(NAME test_includes_its_own_helpers
  FILE tests/sensors/reader_test.cpp
  TEXT "#include \"sensors/reader.h\"\n#include \"platform/host/hosttestutil.h\"\n#include \"support/fakehost.h\"\n#include \"fixture.h\"\n"
  VISIBLE sensors core RESULT PASS)
layer_case(NAME test_header_named_like_state_is_no_state_header
  FILE tests/sensors/fakestate.h TEXT "#include \"sensors/reader.h\"\n"
  VISIBLE sensors core RESULT PASS)
layer_case(NAME test_uses_state_of_a_folder_not_linked
  FILE tests/sensors/reader_test.cpp TEXT "TEST(A, B) { ctx.web.x = 1<semi> }\n"
  VISIBLE sensors core RESULT FAIL
  EXPECT " tests/sensors/reader_test.cpp uses ctx.web")
layer_case(NAME test_exception_names_the_test
  FILE tests/sensors/reader_test.cpp TEXT "TEST(A, B) { ctx.web.x = 1<semi> }\n"
  VISIBLE sensors core RESULT PASS
  EXCEPTIONS "tests/sensors/reader_test.cpp | ctx.web | a reason")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer check case(s) failed")
endif()
