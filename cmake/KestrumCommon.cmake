# Settings every Kestrum target shares: language level, strict Qt defines and warnings.
add_library(kestrum_common INTERFACE)
target_compile_features(kestrum_common INTERFACE cxx_std_20)
target_compile_definitions(kestrum_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_KEYWORDS
    KESTRUM_VERSION_TEXT="${PROJECT_VERSION}")
target_compile_options(kestrum_common INTERFACE
    -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual
    $<$<CONFIG:Debug>:-Werror>)

if(KESTRUM_SANITIZE)
    target_compile_options(kestrum_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(kestrum_common INTERFACE -fsanitize=address,undefined)
endif()

# Fuzzing instruments every library for coverage and runs it under both sanitizers; any finding
# stops the run.
if(KESTRUM_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KESTRUM_FUZZ needs clang (CC=clang CXX=clang++); see scripts/fuzz.sh")
    endif()
    target_compile_options(kestrum_common INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(kestrum_common INTERFACE -fsanitize=address,undefined)
endif()

# kestrum_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [GUI] [RESOURCE_LOCK name] [TIMEOUT s])
# One executable per unit. Every test runs with its own KESTRUM_HOME and XDG folders under the
# build tree, so nothing a test does reaches the real home folders. GUI tests carry the label "gui".
function(kestrum_add_test name)
    cmake_parse_arguments(T "GUI" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE kestrum_common kestrum_testsupport Qt6::Test ${T_LIBS})
    if(TARGET kestrum_assets)
        add_dependencies(${name} kestrum_assets)   # tests read the program folder the build lays out
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set(home "${CMAKE_BINARY_DIR}/test-home/${name}")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "KESTRUM_HOME=${home};XDG_CONFIG_HOME=${home}/xdg-config;XDG_DATA_HOME=${home}/xdg-data;XDG_CACHE_HOME=${home}/xdg-cache;HOME=${home};QT_QPA_PLATFORM=offscreen;KESTRUM_PROGRAM_DIR=${KESTRUM_PROGRAM_DIR}"
        TIMEOUT 600)
    if(T_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    endif()
    if(T_GUI)
        set_tests_properties(${name} PROPERTIES LABELS gui)
        # "kestrum_gui_checks" builds just the window tests, for the second pass of the test script.
        if(NOT TARGET kestrum_gui_checks)
            add_custom_target(kestrum_gui_checks)
        endif()
        add_dependencies(kestrum_gui_checks ${name})
    else()
        set_tests_properties(${name} PROPERTIES LABELS engine)
    endif()
    if(T_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
endfunction()
