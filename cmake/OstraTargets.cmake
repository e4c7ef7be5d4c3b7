# One static library per subsystem, built from every source in src/<name>.
# A subsystem without sources yet adds nothing, so the tree builds at every stage.
function(ostra_add_subsystem name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")  # the program's entry is not library code
  if(NOT sources)
    return()
  endif()
  add_library(ostra_${name} STATIC ${sources})
  target_include_directories(ostra_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_include_directories(ostra_${name} SYSTEM PUBLIC ${RAPIDJSON_INCLUDE_DIR})
  target_link_libraries(ostra_${name} PUBLIC Threads::Threads)
  foreach(dep ${ARGN})
    if(TARGET ostra_${dep})
      target_link_libraries(ostra_${name} PUBLIC ostra_${dep})
    elseif(TARGET ${dep})
      target_link_libraries(ostra_${name} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# Every test program includes GoogleTest and GoogleMock: compiled once per build tree and
# reused, rather than anew for each of the hundred test files (two seconds each, minutes of
# a fresh clone's three builds).
function(ostra_use_test_pch target)
  if(NOT TARGET ostra_test_pch)
    add_library(ostra_test_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(ostra_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(ostra_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM ostra_test_pch)
endfunction()

# A test program of `sources`, linked to `libraries`, its tests registered one by one.
function(ostra_test_program target sources libraries)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${libraries} GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  ostra_use_test_pch(${target})
  target_compile_definitions(${target} PRIVATE
    OSTRA_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    OSTRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR} ${ARGN})
endfunction()

# One test program per subsystem, of every tests/<name>/*_test.cpp, linked to its library:
# a hundred programs, each linked in three builds, cost minutes of a fresh clone. ctest still
# runs each test on its own. A *_allocation_test.cpp replaces the program's global allocation
# functions to count them, and keeps a program of its own.
function(ostra_add_tests name)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*_test.cpp)
  set(shared)
  foreach(source ${tests})
    if(source MATCHES "_allocation_test\\.cpp$")
      get_filename_component(base ${source} NAME_WE)
      ostra_test_program(${name}_${base} "${source}" ostra_${name})
    else()
      list(APPEND shared ${source})
    endif()
  endforeach()
  if(shared)
    ostra_test_program(${name}_tests "${shared}" ostra_${name})
  endif()
endfunction()
