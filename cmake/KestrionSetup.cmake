# Packages, compiler flags and the helper functions that every folder uses.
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

if(KESTRION_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Flags for targets built from our own sources.
function(kestrion_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KESTRION_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
endfunction()

# kestrion_add_library(name FOLDER_INCLUDE SOURCES ... LIBS ...)
function(kestrion_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  kestrion_target_defaults(${name})
endfunction()

# kestrion_add_test(name LABEL label SOURCES ... LIBS ... [GUI])
# One GoogleTest executable; GUI tests get a QApplication on the offscreen platform,
# the others a bare QCoreApplication.
function(kestrion_add_test name)
  cmake_parse_arguments(ARG "GUI" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE ktest_main_gui)
  else()
    target_link_libraries(${name} PRIVATE ktest_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  kestrion_target_defaults(${name})
  target_compile_definitions(${name} PRIVATE KESTRION_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OPENBLAS_NUM_THREADS=1")
endfunction()
