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
pkg_check_modules(FANN REQUIRED IMPORTED_TARGET fann)
pkg_check_modules(LAME REQUIRED IMPORTED_TARGET lame)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(MOSQ REQUIRED IMPORTED_TARGET libmosquitto)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
# The platform's drawing: 2D vector graphics with its FreeType font backend,
# and fontconfig to find the font file at run time.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# HE-AAC encoder (Debian non-free; scripts/setup enables the component).
pkg_check_modules(FDKAAC REQUIRED IMPORTED_TARGET fdk-aac)
# Debian ships cpp-httplib prebuilt: its compile flags must match the .so.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The web view's script engine (ECMAScript 5.1, embeddable).
pkg_check_modules(DUKTAPE REQUIRED IMPORTED_TARGET duktape)

if(SUNFALL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(SUNFALL_BENCH)
  find_package(benchmark REQUIRED)
endif()
