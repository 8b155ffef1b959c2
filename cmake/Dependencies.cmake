# Every third-party library the project links, found once here.
find_package(Threads REQUIRED)
find_package(TBB CONFIG REQUIRED)
find_package(Eigen3 3.4 CONFIG REQUIRED)
find_package(zstd CONFIG REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(nlohmann_json 3.11 CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)

if(ORVELLA_BUILD_BENCH AND ORVELLA_BENCHMARKS AND NOT ORVELLA_ENGINE_ONLY)
  find_package(benchmark CONFIG REQUIRED)
endif()

# Fixture scripts need Debian's python3 (astropy, numpy), not a pyenv shim first on PATH.
find_program(ORVELLA_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ORVELLA_PYTHON)
  find_program(ORVELLA_PYTHON python3 REQUIRED)
endif()
set(ORVELLA_PYTHON_ENV PYENV_VERSION=system)

# Test and benchmark programs of the optimised build carry no line tables: nothing reads them
# there (failures print no trace; the profilers need only the symbols, which stay), and each such
# program links most of the application, so merging and compressing its line tables made every
# relink after a one-file change three times slower. The application keeps its own for crash
# reports, and the Debug builds (the debug preset, the sanitizers) keep everything.
function(orvella_strip_line_tables name)
  target_link_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Wl,--strip-debug>)
endfunction()

# Shared helper: one GoogleTest executable per module, discovered by CTest.
function(orvella_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  orvella_strip_line_tables(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # A test's own code is set-up and checks; the code under test is optimised in its libraries.
  # -O1 compiles test files about a third faster than -O2.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
  # The label is the executable's name, so a run can pick whole modules (ctest -L).
  set(properties LABELS ${name})
  if(T_ENV)
    list(APPEND properties ENVIRONMENT "${T_ENV}")
  endif()
  # Listing the tests runs the program once after its link: a sanitizer build's program, started
  # while every core builds, can take more than a minute for that.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 300
    NO_PRETTY_VALUES)
endfunction()
