# Helpers that keep every module's build file to a few lines.

set(TW_WARNINGS -Wall -Wextra -Wpedantic)
# GCC 12 reports -Wrestrict on std::string assignments inlined at -O2/-O3 (its bug 105329): the
# memcpy it names is libstdc++'s own, with impossible sizes. The warning is off there so that an
# optimised build prints nothing and -Werror builds do not fail on it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TW_WARNINGS -Wno-restrict)
endif()
if(TW_WERROR)
  list(APPEND TW_WARNINGS -Werror)
endif()
set(TW_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

function(tw_apply_flags target)
  target_compile_options(${target} PRIVATE ${TW_WARNINGS})
  if(TW_SANITIZE)
    target_compile_options(${target} PRIVATE ${TW_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${TW_SANITIZER_FLAGS})
  endif()
endfunction()

# tw_hide_static_symbols(TARGET): a program that loads the web view keeps the symbols of our
# static libraries out of its dynamic symbol table, and the inline template copies of its own
# sources too. Otherwise JavaScriptCore binds to our sanitizer-instrumented template copies
# (shared_ptr and the like), and their vptr checks fail inside the engine's own objects (as when
# the engine frees a script context of the window's process).
function(tw_hide_static_symbols target)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  target_compile_options(${target} PRIVATE -fvisibility-inlines-hidden)
endfunction()

# tw_module(NAME SOURCES ... DEPS ...): one static library per module, named tw_<NAME>.
# Headers are included as "<module>/<file>.h" from src/.
function(tw_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tw_${name} STATIC ${ARG_SOURCES})
  target_include_directories(tw_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tw_${name} PUBLIC ${ARG_DEPS})
  tw_apply_flags(tw_${name})
  if(TW_SANITIZE)
    # Consumers link the sanitizer runtime too.
    target_link_options(tw_${name} INTERFACE ${TW_SANITIZER_FLAGS})
  endif()
endfunction()

# tw_test(MODULE [TARGET name] SOURCES ... DEPS ...): one GoogleTest executable per module,
# labelled with it. TARGET names a further test program of the same module (default
# tw_<MODULE>_tests); DISCOVERY_FILTER, a GoogleTest filter, leaves out of ctest the cases that
# the module registers itself in another way.
function(tw_test module)
  cmake_parse_arguments(ARG "" "TARGET;DISCOVERY_FILTER" "SOURCES;DEPS" ${ARGN})
  set(target tw_${module}_tests)
  if(ARG_TARGET)
    set(target ${ARG_TARGET})
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  tw_apply_flags(${target})
  set(filter "*")
  if(ARG_DISCOVERY_FILTER)
    set(filter ${ARG_DISCOVERY_FILTER})
  endif()
  gtest_discover_tests(${target}
    TEST_FILTER ${filter}
    PROPERTIES LABELS ${module}
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# Adds every direct sub-folder of the current folder that has a CMakeLists.txt, so a new module
# is one new folder and no shared file changes. Order of the given names comes first (dependencies).
function(tw_add_subfolders)
  set(done "")
  foreach(first ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${first}/CMakeLists.txt)
      add_subdirectory(${first})
      list(APPEND done ${first})
    endif()
  endforeach()
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(NOT child IN_LIST done AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tw_fault_flavour(TARGET SOURCES ... LINK ...): a test-only executable whose fault points are
# live. With TW_FAULT_POINT=<name> in its environment (and TW_FAULT_HIT=<n>, default 1) it kills
# itself with SIGKILL at the n-th pass through that point; without them it runs as usual.
# SOURCES (the program's own source and every source that calls fault_point()) are compiled with
# TW_FAULT_SEAM into the executable itself, so their objects take the place of the libraries'
# copies; LINK lists the libraries the program links as usual. A source that gains a point, or a
# library, is one more line in the flavour's call.
function(tw_fault_flavour target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fault_kill.cpp)
  target_compile_definitions(${target} PRIVATE TW_FAULT_SEAM)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  tw_apply_flags(${target})
endfunction()
