# The libraries behind the readers of outside files (images, PDF, Word, text
# decoding, SQLite, Markdown), found the same way by the program's build and the fuzz build.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MAGICKXX REQUIRED IMPORTED_TARGET Magick++)
pkg_check_modules(POPPLERCPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
