# Shared build helpers: hosted and freestanding flag sets, GoogleTest and
# Google Benchmark programs.

set(ZORV_WARNINGS -Wall -Wextra)

# Flags for code that runs inside the kernel module (kernel core and the GOST
# library): no runtime, no exceptions, no RTTI, no static constructors, no
# floating point or vector registers.
set(ZORV_FREESTANDING_FLAGS
  -ffreestanding
  -fno-exceptions
  -fno-rtti
  -fno-threadsafe-statics
  -fno-stack-protector
  -fno-asynchronous-unwind-tables
  -fno-common
  -nostdinc++)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  list(APPEND ZORV_FREESTANDING_FLAGS -mno-red-zone -mgeneral-regs-only)
endif()

if(ZORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZORV_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  set(ZORV_SANITIZE ON)
  set(ZORV_BUILD_UI OFF)
  set(ZORV_BUILD_BENCH OFF)
  # Line tables are what a crash report needs; clang's full debug information
  # takes about a fifth of the compile time of the instrumented units.
  add_compile_options(-g1)
endif()

if(ZORV_SANITIZE)
  set(ZORV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                          -fno-sanitize-recover=undefined)
  if(ZORV_FUZZ)
    # Every unit gets the coverage instrumentation; only the fuzz targets link
    # libFuzzer's main (zorv_add_fuzz).
    list(APPEND ZORV_SANITIZE_FLAGS -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${ZORV_SANITIZE_FLAGS})
  add_link_options(${ZORV_SANITIZE_FLAGS})
endif()

add_compile_options(${ZORV_WARNINGS})

# Code generation of the kernel object (vpn-kernel-core.o and the GOST units
# linked into it), on top of the freestanding set. Taken from what Debian 12's
# kernel headers (linux-headers-amd64, 6.1) pass to an out-of-tree module
# build (`make -C /usr/src/linux-headers-<version>-amd64 M=<dir> V=1`); the
# kernel Makefile each one comes from is named beside it:
set(ZORV_KERNEL_CODEGEN_FLAGS
  # arch/x86/Makefile: the kernel code model, no red zone (interrupts use the
  # stack below %rsp), 8-byte stack alignment, no x87 return values, no %al
  # set-up before variadic calls
  -mcmodel=kernel
  -mno-red-zone
  -mpreferred-stack-boundary=3
  -mno-80387
  -mno-fp-ret-in-387
  -mskip-rax-setup
  # Makefile (KBUILD_CFLAGS_KERNEL/-fno-PIE): absolute addressing, no GOT
  -fno-pic
  -fno-pie
  # arch/x86/Makefile, CONFIG_RETPOLINE: indirect calls and jumps through
  # __x86_indirect_thunk_<reg>, no jump tables (they would be indirect jumps)
  -mindirect-branch=thunk-extern
  -mindirect-branch-register
  -mindirect-branch-cs-prefix
  -fno-jump-tables
  # arch/x86/Makefile, CONFIG_RETHUNK and CONFIG_SLS: returns through
  # __x86_return_thunk, int3 after every ret and indirect jump
  -mfunction-return=thunk-extern
  -mharden-sls=all
  # arch/x86/Makefile, without CONFIG_X86_KERNEL_IBT: no endbr64
  -fcf-protection=none
  # Makefile: the kernel's language rules and stack hygiene
  -fno-strict-aliasing
  -fno-delete-null-pointer-checks
  -fno-strict-overflow
  -fno-allow-store-data-races
  -fno-stack-check
  -fno-stack-clash-protection
  -fconserve-stack
  -falign-jumps=1
  -falign-loops=1
  # Makefile, CONFIG_INIT_STACK_ALL_ZERO
  -ftrivial-auto-var-init=zero)
# Left out on purpose: -fstack-protector-strong (its canary is the kernel's
# per-CPU data and its failure path __stack_chk_fail, neither of which the
# object may name) and -pg -mrecord-mcount -mfentry (ftrace call sites that
# would name __fentry__); the freestanding set keeps -fno-stack-protector.

# Every freestanding unit runs on a kernel stack: big buffers are static,
# never locals. Sanitizer instrumentation grows frames beyond what the kernel
# build has, so the limit is not applied in that tree.
set(ZORV_FREESTANDING_FRAME_LIMIT -Werror=frame-larger-than=1024)

# zorv_freestanding(<target> [KERNEL])
# Compiles <target>'s sources with the freestanding flag set and the frame
# limit and defines ZORV_FREESTANDING. With KERNEL the target also gets the
# kernel code generation above (the objects of vpn-kernel-core.o); without
# it the code generation stays that of the hosted programs the target is
# linked into (unit tests, benchmarks). The sanitizer tree keeps the
# sanitizers on such targets only when they are linked into user-space
# tests.
function(zorv_freestanding target)
  cmake_parse_arguments(ARG "KERNEL" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${ZORV_FREESTANDING_FLAGS})
  if(NOT ZORV_SANITIZE)
    target_compile_options(${target} PRIVATE ${ZORV_FREESTANDING_FRAME_LIMIT})
  endif()
  if(ARG_KERNEL)
    target_compile_options(${target} PRIVATE ${ZORV_KERNEL_CODEGEN_FLAGS})
  endif()
  target_compile_definitions(${target} PUBLIC ZORV_FREESTANDING=1)
endfunction()

# zorv_simd_unit(<source>...)
# Allows the vector registers for the named sources only (the MGM fast path).
# GCC has no -mno-general-regs-only; the instruction sets named after
# -mgeneral-regs-only (source options come after the target's) enable them.
# Kernel callers align the stack to 8 bytes, not 16: the unit assumes no
# more on entry, so GCC realigns the frames that hold 16-byte vectors.
# Clang (the fuzz tree, never the kernel object) has no such option; it
# realigns every frame instead.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ZORV_STACK_BOUNDARY_8 -mstackrealign)
else()
  set(ZORV_STACK_BOUNDARY_8 -mincoming-stack-boundary=3)
endif()
function(zorv_simd_unit)
  set_source_files_properties(${ARGN} PROPERTIES
    COMPILE_OPTIONS "-msse2;-mssse3;-mpclmul;${ZORV_STACK_BOUNDARY_8}")
endfunction()

find_package(Threads REQUIRED)

# GoogleTest: the host packages, or the sources from the googletest package
# when cross-compiling (the aarch64 tree has no target libraries).
if(NOT TARGET GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    # Its CMake project provides the GTest:: aliases itself.
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Not our code: GCC 12 at -O3 warns falsely inside it.
    foreach(t gtest gtest_main gmock gmock_main)
      target_compile_options(${t} PRIVATE -w)
    endforeach()
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
include(GoogleTest)

# zorv_set_gtest_properties(<test list variable> [LABELS <label>...] [ENV <VAR=value>...])
# Gives the tests that a gtest_discover_tests call registers under <test list variable> (its
# TEST_LIST) their labels and environment; call it after that gtest_discover_tests.
# gtest_discover_tests itself passes on only properties with a single value.
function(zorv_set_gtest_properties test_list)
  cmake_parse_arguments(ARG "" "" "LABELS;ENV" ${ARGN})
  set(properties "")
  if(ARG_LABELS)
    string(APPEND properties " LABELS [==[${ARG_LABELS}]==]")
  endif()
  if(ARG_ENV)
    string(APPEND properties " ENVIRONMENT [==[${ARG_ENV}]==]")
  endif()
  if(NOT properties)
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${test_list}_properties.cmake)
  file(WRITE ${script}
    "if(${test_list})\n  set_tests_properties(\${${test_list}} PROPERTIES${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# zorv_add_gtest(<name> SOURCES <src>... [LIBS <lib>...] [LABELS <label>...]
#                [ENV <VAR=value>...] [TIMEOUT <s>] [TEST_PREFIX <prefix>])
# A GoogleTest program in <build>/tests, its cases registered with CTest
# (their names prefixed with <prefix>, so that one test source built into
# several programs gives distinct CTest names).
function(zorv_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;TEST_PREFIX" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_property(GLOBAL APPEND PROPERTY ZORV_GTEST_TARGETS ${name})
  # gold links these programs, with their debug information and the product's
  # libraries, in half the time of the default linker; the product's own
  # programs keep the default one.
  if(NOT CMAKE_CROSSCOMPILING)
    target_link_options(${name} PRIVATE -fuse-ld=gold)
  endif()
  if(ZORV_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZORV_TEST_UNITY})
    # In a batch every file but the first is, to GCC, an included header, and
    # a test fixture of a file's anonymous namespace then looks like a
    # header's type leaking into its tests' classes.
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${ARG_TEST_PREFIX}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  zorv_set_gtest_properties(${name}_TESTS LABELS ${ARG_LABELS} ENV ${ARG_ENV})
endfunction()

# zorv_add_benchmark(<name> SOURCES <src>... [LIBS <lib>...])
# A Google Benchmark program in <build>/bench. Benchmarks are never tests.
function(zorv_add_benchmark name)
  if(NOT ZORV_BUILD_BENCH OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# zorv_add_fuzz(<name> LIBS <lib>... [SOURCES <src>...])
# A libFuzzer target of the fuzz tree (ZORV_FUZZ=ON), one line per parser:
#   zorv_add_fuzz(base64 LIBS zorv_foundation)
# builds tests/fuzz/<name>_fuzz.cpp (plus SOURCES, with tests/fuzz/fuzz_support.h)
# into <build>/fuzz/<name>_fuzz.
# Beside it belong its seed corpus tests/fuzz/corpus/<name>/ (required: a few
# small inputs from the tests' fixtures) and, where the format has keywords,
# the dictionary tests/fuzz/<name>.dict. tools/test.sh replays the corpus and
# fuzzes every target; tools/fuzz.sh <name> [seconds] runs one. Outside the
# fuzz tree the call does nothing.
function(zorv_add_fuzz name)
  if(NOT ZORV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/tests/fuzz)
  if(NOT IS_DIRECTORY ${dir}/corpus/${name})
    message(FATAL_ERROR "zorv_add_fuzz(${name}): no seed corpus in ${dir}/corpus/${name}")
  endif()
  add_executable(${name}_fuzz ${dir}/${name}_fuzz.cpp ${ARG_SOURCES})
  target_link_libraries(${name}_fuzz PRIVATE ${ARG_LIBS} zorv_fuzz_support Threads::Threads)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY ZORV_FUZZ_TARGETS ${name})
endfunction()

# The fuzz tree builds its fuzz targets and what they link, nothing more: every
# other target of the tree (the libraries, tools and stand-ins no fuzz target
# takes) leaves the default build. Called once the whole tree is configured.
function(zorv_fuzz_targets_only)
  get_property(fuzz GLOBAL PROPERTY ZORV_FUZZ_TARGETS)
  list(TRANSFORM fuzz APPEND _fuzz)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(NOT t IN_LIST fuzz AND NOT type STREQUAL "INTERFACE_LIBRARY")
        set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
    endforeach()
  endwhile()
endfunction()
if(ZORV_FUZZ)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zorv_fuzz_targets_only)
endif()

# zorv_tsan_objects(<lib> <out var>)
# The sources of <lib> compiled once under ThreadSanitizer alone, for every
# program of zorv_add_tsan_gtest that takes them: an object library
# <lib>_tsan_objects with <lib>'s include directories and compile
# definitions, which links nothing.
# <out var> is set to its objects.
function(zorv_tsan_objects lib out_var)
  set(objects ${lib}_tsan_objects)
  if(NOT TARGET ${objects})
    get_target_property(lib_sources ${lib} SOURCES)
    get_target_property(lib_dir ${lib} SOURCE_DIR)
    set(sources "")
    foreach(src IN LISTS lib_sources)
      if(NOT IS_ABSOLUTE ${src})
        set(src ${lib_dir}/${src})
      endif()
      list(APPEND sources ${src})
    endforeach()
    add_library(${objects} OBJECT EXCLUDE_FROM_ALL ${sources})
    # <lib>'s include directories and definitions with those of what it
    # links (evaluated where <lib> is, so that imported targets local to its
    # folder count too) and the definitions among the options they add; not
    # <lib>'s own options (the freestanding set among them): these objects
    # are compiled as the tests that take them are. The directories count as
    # system ones, as the imported targets' would; the headers' warnings show
    # where <lib> itself is compiled.
    target_include_directories(${objects} SYSTEM PRIVATE $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${objects} PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>)
    target_compile_options(${objects} PRIVATE
      $<FILTER:$<TARGET_PROPERTY:${lib},COMPILE_OPTIONS>,INCLUDE,^-D>)
    get_target_property(tsan_compile ${objects} COMPILE_OPTIONS)
    if(NOT tsan_compile)
      set(tsan_compile "")
    endif()
    list(REMOVE_ITEM tsan_compile ${ZORV_SANITIZE_FLAGS})
    list(APPEND tsan_compile -fsanitize=thread)
    set_target_properties(${objects} PROPERTIES COMPILE_OPTIONS "${tsan_compile}")
    # Sources <lib> generates (and the headers of what it links) come first.
    add_dependencies(${objects} ${lib})
  endif()
  set(${out_var} $<TARGET_OBJECTS:${objects}> PARENT_SCOPE)
endfunction()

# zorv_add_tsan_gtest(<name> SOURCES <src>... FROM <lib>... [REPLACED <file name>...]
#                     [LIBS <lib>...] [INCLUDES <dir>...] [LABELS <label>...]
#                     [TEST_PREFIX <prefix>])
# In the sanitizer tree only: a GoogleTest program built with -fsanitize=thread
# alone (it cannot share a program with AddressSanitizer). It compiles its
# sources itself and takes the objects of the FROM libraries from
# zorv_tsan_objects (built once for every such program), and links only LIBS
# (header-only or uninstrumented system libraries). Every object of the FROM
# libraries is linked, unlike the members of an archive, so a stand-in among
# SOURCES that replaces a library's definitions would clash with them: the
# objects of the FROM libraries' sources named in REPLACED (file names, such
# as net_helper.cpp) stay out. Its tests are named with the prefix
# TEST_PREFIX, "tsan." unless given.
function(zorv_add_tsan_gtest name)
  if(NOT ZORV_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TEST_PREFIX" "SOURCES;FROM;REPLACED;LIBS;INCLUDES;LABELS" ${ARGN})
  if(NOT ARG_TEST_PREFIX)
    set(ARG_TEST_PREFIX tsan.)
  endif()
  # The objects are named <source>.o; a name that matches no source of the
  # FROM libraries is a mistake, not something to pass over.
  set(replaced_pattern "")
  foreach(file_name IN LISTS ARG_REPLACED)
    set(found FALSE)
    foreach(lib IN LISTS ARG_FROM)
      get_target_property(lib_sources ${lib} SOURCES)
      foreach(src IN LISTS lib_sources)
        get_filename_component(src_name ${src} NAME)
        if(src_name STREQUAL file_name)
          set(found TRUE)
        endif()
      endforeach()
    endforeach()
    if(NOT found)
      string(JOIN ", " from_libs ${ARG_FROM})
      message(FATAL_ERROR "${name}: REPLACED ${file_name} is no source of ${from_libs}")
    endif()
    string(REPLACE "." "[.]" file_pattern ${file_name})
    if(replaced_pattern)
      string(APPEND replaced_pattern "|")
    endif()
    string(APPEND replaced_pattern ${file_pattern})
  endforeach()
  set(objects "")
  set(definitions "")
  foreach(lib IN LISTS ARG_FROM)
    zorv_tsan_objects(${lib} lib_objects)
    if(replaced_pattern)
      set(lib_objects "$<FILTER:${lib_objects},EXCLUDE,/(${replaced_pattern})[.]o$>")
    endif()
    list(APPEND objects ${lib_objects})
    get_target_property(lib_definitions ${lib} COMPILE_DEFINITIONS)
    if(lib_definitions)
      list(APPEND definitions ${lib_definitions})
    endif()
  endforeach()
  zorv_add_gtest(${name}
    SOURCES ${ARG_SOURCES} ${objects}
    LIBS ${ARG_LIBS}
    LABELS ${ARG_LABELS}
    TEST_PREFIX ${ARG_TEST_PREFIX})
  # Its own sources see the FROM libraries' definitions, as their users do.
  target_compile_definitions(${name} PRIVATE ${definitions})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  get_target_property(tsan_compile ${name} COMPILE_OPTIONS)
  get_target_property(tsan_link ${name} LINK_OPTIONS)
  foreach(list_name tsan_compile tsan_link)
    if(NOT ${list_name})
      set(${list_name} "")
    endif()
    list(REMOVE_ITEM ${list_name} ${ZORV_SANITIZE_FLAGS})
    list(APPEND ${list_name} -fsanitize=thread)
  endforeach()
  set_target_properties(${name} PROPERTIES
    COMPILE_OPTIONS "${tsan_compile}"
    LINK_OPTIONS "${tsan_link}")
endfunction()

# Precompiled headers of the test programs: GoogleTest and the standard
# library for every program, the Qt Quick headers too for those that link Qt
# Quick. The programs compiled alike (the same options; Qt Quick, Qt Core or
# neither) share one header, built by a library of its own that has no
# definitions but those of GoogleTest and Qt: GCC takes a header only where
# every macro defined when it was built is defined the same way, and refuses it
# (-Winvalid-pch) otherwise, so a set that does not fit shows. Only the
# sources under tests/ get it, never code of the product compiled into a test
# program. Qt Test's headers stay out: they read the program's own folder.
option(ZORV_TEST_PCH "Share precompiled headers among the test programs" ON)
# A test program compiles its own sources in batches of this many files, each
# batch one translation unit: GoogleTest's, the standard library's and Qt's
# headers are then parsed, and their templates compiled, once per batch rather
# than once per file. 0 compiles each file alone. Only sources under tests/ are
# batched, never code of the product compiled into a test program.
if(CMAKE_CROSSCOMPILING)
  set(zorv_unity_default 0)
else()
  set(zorv_unity_default 6)
endif()
set(ZORV_TEST_UNITY ${zorv_unity_default} CACHE STRING
    "Sources of a test program compiled as one (0: each alone)")
set(ZORV_TEST_PCH_HEADERS <gtest/gtest.h> <cstdint> <filesystem> <functional> <map> <memory>
                          <string> <vector>)
# Sources under tests/ compiled on their own in a batched build (see
# ZORV_TEST_UNITY above): Xlib's macros (None, Bool, Status), which these
# include directly or through the tray menu's outside-click watch, break the
# Qt headers of the files after them; p11-kit's and NSS's PKCS#11 headers
# declare the same types apart.
set(ZORV_TEST_UNITY_SKIP
    ui/x_root_cardinals.cpp ui/x_window_move.cpp gui/placement_x11_test.cpp
    ui/tray_menu_controller_test.cpp ui/tray_menu_x11_test.cpp ui/tray_popup_x11_test.cpp
    gui/outside_click_test.cpp gui/outside_click_x11_test.cpp
    pki/ossl_cms_test.cpp pki/ossl_helpers_test.cpp pki/ossl_provider_test.cpp)
set(ZORV_TEST_PCH_QT_HEADERS <QtCore/QObject> <QtCore/QTimer> <QtGui/QGuiApplication>
                             <QtQml/QQmlComponent> <QtQml/QQmlEngine> <QtQuick/QQuickItem>
                             <QtQuick/QQuickWindow> <future>)

# zorv_links_to(<target> <library> <out var>): whether <library> is among what
# <target> links, directly or through the libraries it links.
function(zorv_links_to target library out_var)
  set(seen "")
  set(queue ${target})
  set(found FALSE)
  while(queue AND NOT found)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    set(links "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${t} ${property})
      if(value)
        list(APPEND links ${value})
      endif()
    endforeach()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link STREQUAL library)
        set(found TRUE)
        break()
      endif()
      if(NOT link MATCHES "^::@" AND NOT link MATCHES "\\$<")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Marks the sources of each test program that stay out of its precompiled
# header and of its batches, then gives each program its shared header.
function(zorv_share_test_pch)
  get_property(targets GLOBAL PROPERTY ZORV_GTEST_TARGETS)
  set(host_source ${CMAKE_BINARY_DIR}/zorv_test_pch.cpp)
  # Written only when it changes, so that a new configure rebuilds nothing.
  file(CONFIGURE OUTPUT ${host_source}
       CONTENT "// The library that builds a precompiled header of the tests.\n")
  set(hosts 0)
  foreach(t IN LISTS targets)
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(options ${t} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    zorv_links_to(${t} Qt6::Quick quick)
    if(quick)
      set(kind quick)
    else()
      zorv_links_to(${t} Qt6::Core qt_core)
      if(qt_core)
        set(kind core)
      else()
        set(kind plain)
      endif()
    endif()
    # Only the test's own C++ sources.
    get_target_property(sources ${t} SOURCES)
    foreach(src IN LISTS sources)
      if(src MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${src})
        set(src ${dir}/${src})
      endif()
      string(REPLACE "${PROJECT_SOURCE_DIR}/tests/" "" test_src "${src}")
      if(NOT src MATCHES "^${PROJECT_SOURCE_DIR}/tests/" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
        set_source_files_properties(${src} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                    SKIP_UNITY_BUILD_INCLUSION ON)
      elseif(test_src IN_LIST ZORV_TEST_UNITY_SKIP)
        set_source_files_properties(${src} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    if(NOT ZORV_TEST_PCH)
      continue()
    endif()
    string(MD5 key "${kind} ${options}")
    if(NOT DEFINED zorv_pch_host_${key})
      math(EXPR hosts "${hosts} + 1")
      set(host zorv_test_pch_${hosts})
      set(zorv_pch_host_${key} ${host})
      add_library(${host} OBJECT EXCLUDE_FROM_ALL ${host_source})
      set_target_properties(${host} PROPERTIES COMPILE_OPTIONS "${options}")
      target_link_libraries(${host} PRIVATE GTest::gtest)
      set(headers ${ZORV_TEST_PCH_HEADERS})
      if(kind STREQUAL "quick")
        find_package(Qt6 REQUIRED COMPONENTS Quick)
        target_link_libraries(${host} PRIVATE Qt6::Quick)
        list(APPEND headers ${ZORV_TEST_PCH_QT_HEADERS})
      elseif(kind STREQUAL "core")
        find_package(Qt6 REQUIRED COMPONENTS Core)
        target_link_libraries(${host} PRIVATE Qt6::Core)
      endif()
      target_precompile_headers(${host} PRIVATE ${headers})
    endif()
    target_precompile_headers(${t} REUSE_FROM ${zorv_pch_host_${key}})
  endforeach()
endfunction()
# The aarch64 tree's few test sources would not repay the header's build.
if((ZORV_TEST_PCH OR ZORV_TEST_UNITY) AND NOT CMAKE_CROSSCOMPILING)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zorv_share_test_pch)
endif()
