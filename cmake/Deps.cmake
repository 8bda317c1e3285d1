# Every outside library the project links, found once for all folders.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED float)
# Unicode case folding and normalisation (text compared without regard to
# case and accents).
find_package(ICU REQUIRED COMPONENTS uc)
pkg_check_modules(FANN REQUIRED IMPORTED_TARGET fann)
pkg_check_modules(LAME REQUIRED IMPORTED_TARGET lame)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(MOSQ REQUIRED IMPORTED_TARGET libmosquitto)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
# SHA-256 of the model folder's files: a small library, as the scoring
# command pays for loading it on every start.
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
# The platform's drawing: 2D vector graphics with its FreeType font backend,
# and fontconfig to find the font file at run time.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# HE-AAC encoder (Debian non-free; scripts/setup enables the component).
pkg_check_modules(FDKAAC REQUIRED IMPORTED_TARGET fdk-aac)
# Debian ships cpp-httplib prebuilt: its compile flags must match the .so.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The web view's script engine (ECMAScript 5.1, embeddable), compiled from
# the source its Debian development package ships: Debian's shared library
# leaves out the executor's time-out check, which is how a page's runaway
# script is ended. The check asks sunfall_duk_exec_timeout (in
# platform/ui/WebScriptBudget.c) with the heap's user data.
find_path(DUKTAPE_SOURCE_DIR duktape.c PATHS /usr/share/duktape NO_DEFAULT_PATH REQUIRED)
set(duk_dir ${PROJECT_BINARY_DIR}/duktape)
file(READ ${DUKTAPE_SOURCE_DIR}/duk_config.h duk_config)
foreach(option INTERRUPT_COUNTER EXEC_TIMEOUT_CHECK)
  string(FIND "${duk_config}" "#undef DUK_USE_${option}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "duktape: ${DUKTAPE_SOURCE_DIR}/duk_config.h has no DUK_USE_${option} to turn on")
  endif()
endforeach()
string(REPLACE "#undef DUK_USE_INTERRUPT_COUNTER\n" "#define DUK_USE_INTERRUPT_COUNTER\n" duk_config "${duk_config}")
string(REPLACE "#undef DUK_USE_EXEC_TIMEOUT_CHECK\n"
  "#if defined(__cplusplus)\nextern \"C\" {\n#endif\nint sunfall_duk_exec_timeout(void *udata);\n#if defined(__cplusplus)\n}\n#endif\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) sunfall_duk_exec_timeout(udata)\n"
  duk_config "${duk_config}")
file(CONFIGURE OUTPUT ${duk_dir}/duk_config.h CONTENT "${duk_config}" @ONLY)
# duktape.h and duktape.c include "duk_config.h" from their own folder.
configure_file(${DUKTAPE_SOURCE_DIR}/duktape.h ${duk_dir}/duktape.h COPYONLY)
configure_file(${DUKTAPE_SOURCE_DIR}/duktape.c ${duk_dir}/duktape.c COPYONLY)
add_library(sunfall_duktape STATIC ${duk_dir}/duktape.c ${PROJECT_SOURCE_DIR}/platform/ui/WebScriptBudget.c)
target_include_directories(sunfall_duktape SYSTEM PUBLIC ${duk_dir})
target_include_directories(sunfall_duktape PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(sunfall_duktape PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
# Outside code, optimised in every build and left out of the sanitizers
# like the system libraries: the tests run page scripts through it.
target_compile_options(sunfall_duktape PRIVATE -O2 -w -fno-sanitize=all)
target_link_libraries(sunfall_duktape PUBLIC m)
# The web view's layout: HTML and CSS laid out by litehtml over the gumbo
# HTML parser. (Debian's CMake package names no include folder for the
# shared library, so the library is found by hand.)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
find_path(LITEHTML_INCLUDE_DIR litehtml.h PATH_SUFFIXES litehtml REQUIRED)
find_library(LITEHTML_LIBRARY NAMES litehtml REQUIRED)
add_library(sunfall_litehtml INTERFACE)
target_include_directories(sunfall_litehtml SYSTEM INTERFACE ${LITEHTML_INCLUDE_DIR})
target_compile_definitions(sunfall_litehtml INTERFACE LITEHTML_UTF8)
target_link_libraries(sunfall_litehtml INTERFACE ${LITEHTML_LIBRARY} PkgConfig::GUMBO)

if(SUNFALL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(SUNFALL_BENCH)
  find_package(benchmark REQUIRED)
endif()
