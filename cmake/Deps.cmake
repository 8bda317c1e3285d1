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
find_package(GIF 5 REQUIRED)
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
# Where lines of text may end: the Unicode line-breaking rules.
pkg_check_modules(UNIBREAK REQUIRED IMPORTED_TARGET libunibreak)
# HE-AAC encoder (Debian non-free; scripts/setup enables the component).
pkg_check_modules(FDKAAC REQUIRED IMPORTED_TARGET fdk-aac)
# Debian ships cpp-httplib prebuilt: its compile flags must match the .so.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The web view's script engine (ECMAScript 5.1, embeddable), compiled from
# the source its Debian development package ships: Debian's shared library
# leaves out the executor's time-out check, which is how a page's runaway
# script is ended. The check asks sunfall_duk_exec_timeout (in
# platform/ui/WebScriptBudget.c) with the heap's user data. It is compiled
# as C++ with the engine's errors thrown as C++ exceptions: a script's error
# raised inside one of the web view's C++ functions (a time-out, a full
# heap) then unwinds that function's strings rather than jumping over them.
find_path(DUKTAPE_SOURCE_DIR duktape.c PATHS /usr/share/duktape NO_DEFAULT_PATH REQUIRED)
set(duk_dir ${PROJECT_BINARY_DIR}/duktape)
file(READ ${DUKTAPE_SOURCE_DIR}/duk_config.h duk_config)
foreach(option INTERRUPT_COUNTER EXEC_TIMEOUT_CHECK CPP_EXCEPTIONS)
  string(FIND "${duk_config}" "#undef DUK_USE_${option}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "duktape: ${DUKTAPE_SOURCE_DIR}/duk_config.h has no DUK_USE_${option} to turn on")
  endif()
endforeach()
string(REPLACE "#undef DUK_USE_INTERRUPT_COUNTER\n" "#define DUK_USE_INTERRUPT_COUNTER\n" duk_config "${duk_config}")
string(REPLACE "#undef DUK_USE_CPP_EXCEPTIONS\n" "#define DUK_USE_CPP_EXCEPTIONS\n" duk_config "${duk_config}")
# SUNFALL_DUK_OUT_OF_TIME(heap): whether the budget is spent; when it is, the
# running thread's executor checks at its next instruction (as the engine's
# debugger makes it stop early), so a script that caught the failure of a
# long operation ends there.
string(REPLACE "#undef DUK_USE_EXEC_TIMEOUT_CHECK\n"
  "#if defined(__cplusplus)\nextern \"C\" {\n#endif\nint sunfall_duk_exec_timeout(void *udata);\n#if defined(__cplusplus)\n}\n#endif\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) sunfall_duk_exec_timeout(udata)\n#define SUNFALL_DUK_OUT_OF_TIME(heap) (sunfall_duk_exec_timeout((heap)->heap_udata) && ((heap)->curr_thread == NULL || ((heap)->curr_thread->interrupt_init -= (heap)->curr_thread->interrupt_counter, (heap)->curr_thread->interrupt_counter = 0, 1)))\n"
  duk_config "${duk_config}")
file(CONFIGURE OUTPUT ${duk_dir}/duk_config.h CONTENT "${duk_config}" @ONLY)
# The engine's long native operations know nothing of the budget: the
# regular expression matcher may take a thousand million steps, and an
# allocation at the heap's ceiling collects garbage ten times before it
# fails, for every allocation a script that catches the failure goes on to
# make. Both ask the budget (WebScriptBudget.h). Each place must be found
# as many times as written here, or the engine's source changed under us.
file(READ ${DUKTAPE_SOURCE_DIR}/duktape.c duk_source)
function(sunfall_duk_patch what times text replacement)
  string(LENGTH "${duk_source}" before)
  string(REPLACE "${text}" "" without "${duk_source}")
  string(LENGTH "${without}" after)
  string(LENGTH "${text}" length)
  math(EXPR found "(${before} - ${after}) / ${length}")
  if(NOT found EQUAL times)
    message(FATAL_ERROR "duktape: ${DUKTAPE_SOURCE_DIR}/duktape.c has the ${what} ${found} times, not ${times}")
  endif()
  string(REPLACE "${text}" "${replacement}" patched "${duk_source}")
  set(duk_source "${patched}" PARENT_SCOPE)
endfunction()
set(gc_retry "for (i = 0; i < DUK_HEAP_ALLOC_FAIL_MARKANDSWEEP_LIMIT; i++) {\n")
sunfall_duk_patch("retries of a failed allocation" 3 "${gc_retry}"
  "${gc_retry}\t\tif (SUNFALL_DUK_OUT_OF_TIME(heap)) {\n\t\t\tbreak;\n\t\t}\n")
set(regexp_step "\t\tre_ctx->steps_count++;\n")
sunfall_duk_patch("regular expression step" 1 "${regexp_step}"
  "${regexp_step}\t\tif ((re_ctx->steps_count & 0xffffU) == 0U && SUNFALL_DUK_OUT_OF_TIME(re_ctx->thr->heap)) {\n\t\t\tDUK_ERROR_RANGE(re_ctx->thr, \"execution timeout\");\n\t\t\tDUK_WO_NORETURN(return NULL;);\n\t\t}\n")
set(duk_written "")
if(EXISTS ${duk_dir}/duktape.c)
  file(READ ${duk_dir}/duktape.c duk_written)
endif()
if(NOT duk_written STREQUAL duk_source)
  file(WRITE ${duk_dir}/duktape.c "${duk_source}")
endif()
# duktape.h and duktape.c include "duk_config.h" from their own folder.
configure_file(${DUKTAPE_SOURCE_DIR}/duktape.h ${duk_dir}/duktape.h COPYONLY)
add_library(sunfall_duktape STATIC ${duk_dir}/duktape.c ${PROJECT_SOURCE_DIR}/platform/ui/WebScriptBudget.c)
set_source_files_properties(${duk_dir}/duktape.c PROPERTIES LANGUAGE CXX)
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
