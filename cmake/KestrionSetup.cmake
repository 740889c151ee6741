# Packages, compiler flags and the helper functions that every folder uses.

# Every include names its folder below src ("scanner/DicomHeader.h"), so the layer shows where a
# file is used: src is the one include root of our own libraries.
set(KESTRION_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/../src")
cmake_path(NORMAL_PATH KESTRION_SOURCE_ROOT)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets OpenGL OpenGLWidgets Help Test)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)

find_path(LIBSVM_INCLUDE_DIR NAMES svm.h PATH_SUFFIXES libsvm REQUIRED)
find_library(LIBSVM_LIBRARY NAMES svm REQUIRED)
add_library(LibSVM::svm UNKNOWN IMPORTED)
set_target_properties(LibSVM::svm PROPERTIES IMPORTED_LOCATION "${LIBSVM_LIBRARY}"
                                             INTERFACE_INCLUDE_DIRECTORIES "${LIBSVM_INCLUDE_DIR}")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# LLVM's linker takes about half the time of the default one for the sanitized executables, of which
# the tests link one per folder.
find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

# Multiplies and adds are never fused behind the code's back: the vector paths chosen at run time give
# the same bits as the plain ones, whichever compiler builds them (GCC's ISO mode already does not fuse;
# clang would within an expression wherever FMA is enabled).
add_compile_options(-ffp-contract=off)

if(KESTRION_SANITIZE)
  # GCC's undefined set leaves out float-to-integer overflow; a NaN or huge value from a file cast to
  # an integer is exactly the fault the readers must keep out, so it is checked too, and every
  # undefined-behaviour finding stops the test instead of scrolling past.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# Warnings of our own targets, in one place.
add_library(kestrion_warnings INTERFACE)
target_compile_options(kestrion_warnings INTERFACE -Wall -Wextra $<$<BOOL:${KESTRION_WERROR}>:-Werror>)

# Defaults of every target built from our own sources: warnings and a unity build (file-local
# helpers must therefore not clash between the files of a target). MOC: the target has Q_OBJECT
# classes; RCC: it embeds resources.
function(kestrion_target_defaults target)
  cmake_parse_arguments(ARG "MOC;RCC" "" "" ${ARGN})
  target_link_libraries(${target} PRIVATE kestrion_warnings)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  if(ARG_MOC)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  if(ARG_RCC)
    set_target_properties(${target} PROPERTIES AUTORCC ON)
  endif()
endfunction()

# kestrion_add_library(kname SOURCES ... LIBS ... [MOC]): a logic library of one folder, also
# reachable as Kestrion::name.
function(kestrion_add_library name)
  cmake_parse_arguments(ARG "MOC" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  string(REGEX REPLACE "^k" "" short ${name})
  add_library(Kestrion::${short} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${KESTRION_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(ARG_MOC)
    kestrion_target_defaults(${name} MOC)
  else()
    kestrion_target_defaults(${name})
  endif()
endfunction()

# kestrion_add_test(name LABEL label SOURCES ... LIBS ... [GUI] [TIMEOUT seconds] [ALONE pattern])
# One GoogleTest executable; GUI tests get a QApplication on the offscreen platform,
# the others a bare QCoreApplication.
#
# CTest runs each executable as a few shards (GoogleTest's GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX,
# about ten cases a shard, cases dealt out in turn): starting a sanitized executable that links Qt
# costs up to a second, which one process per case paid well over a thousand times a run. With
# KESTRION_TEST_EACH_CASE every case is a CTest test of its own instead (ctest -R <case> then works);
# TIMEOUT is the limit of one case, a shard gets twice that. ALONE names cases (a GoogleTest filter)
# that drive a real program on an X server of their own: they are a test of their own that CTest counts
# as two processors, so that the suite's two tests per processor leave them room.
function(kestrion_add_test name)
  cmake_parse_arguments(ARG "GUI;MOC" "LABEL;TIMEOUT;ALONE" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE ktest_main_gui)
  else()
    target_link_libraries(${name} PRIVATE ktest_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_MOC)
    kestrion_target_defaults(${name} MOC)
  else()
    kestrion_target_defaults(${name})
  endif()
  target_compile_definitions(${name} PRIVATE KESTRION_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;OPENBLAS_NUM_THREADS=1")
  if(KESTRION_TEST_EACH_CASE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
    return()
  endif()
  # The shard count only balances the load, so counting the case macros of the sources is enough.
  set(cases 0)
  foreach(source IN LISTS ARG_SOURCES)
    file(STRINGS ${source} macros REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    list(LENGTH macros count)
    math(EXPR cases "${cases} + ${count}")
  endforeach()
  math(EXPR shards "(${cases} + 9) / 10")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  math(EXPR shard_timeout "${ARG_TIMEOUT} * 2")
  # Without timings of an earlier run CTest starts tests in the order they are declared; the shards
  # of the window tests, where the long runs are, go first so that none of them is left for the end.
  if(ARG_GUI)
    set(cost 10)
  else()
    set(cost 1)
  endif()
  if(ARG_ALONE)
    add_test(NAME ${name}/alone COMMAND ${name})
    set_tests_properties(${name}/alone PROPERTIES
      LABELS "${ARG_LABEL}" TIMEOUT ${shard_timeout} COST 100 PROCESSORS 2
      ENVIRONMENT "${environment};GTEST_FILTER=${ARG_ALONE}")
    list(APPEND environment "GTEST_FILTER=-${ARG_ALONE}")
  endif()
  foreach(index RANGE ${last})
    add_test(NAME ${name}/${index} COMMAND ${name})
    set_tests_properties(${name}/${index} PROPERTIES
      LABELS "${ARG_LABEL}" TIMEOUT ${shard_timeout} COST ${cost}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
