# hf_module(NAME [DEPS lib...]): one static library per src/ module, built from
# every .cpp below src/NAME. Includes are written from src/ ("common/real48.h").
function(hf_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(hf_${name} STATIC ${sources})
    target_include_directories(hf_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(hf_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(hf_${name} INTERFACE)
    target_include_directories(hf_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(hf_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# hf_test(MODULE [DEPS lib...]): one GoogleTest executable per module from
# tests/MODULE/*_test.cpp plus the shared test helpers.
function(hf_test module)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${module} ${sources})
  # tests/tools drives the hftool executable; there is no hf_tools library.
  set(module_lib)
  if(TARGET hf_${module})
    set(module_lib hf_${module})
  endif()
  target_link_libraries(test_${module} PRIVATE hf_testsupport ${module_lib} ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${module} PRIVATE
    HF_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    HF_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${module} COMMAND test_${module})
  set_tests_properties(${module} PROPERTIES TIMEOUT 1200)
endfunction()
