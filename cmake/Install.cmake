# Install rules and the Debian package (scripts/package builds it with CPack).
# Layout: the programs in bin/, the modules in lib/<multiarch>/vantrel/, the window
# icon in share/vantrel/; the programs find both relative to their own folder.
set(VANTREL_APP_ID com.vantrel.FileManager)
set(VANTREL_HOMEPAGE "https://vantrel.com/file-manager/")
set(pkg ${CMAKE_SOURCE_DIR}/packaging)
set(gen ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS vantrel vantrel-file-manager RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Opened with dlopen, never run: no execute bit.
install(TARGETS vantrel_python vantrel_image vantrel_cli LIBRARY DESTINATION ${VANTREL_MODULE_INSTALL_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icon.ico DESTINATION ${VANTREL_DATA_INSTALL_DIR})

configure_file(${pkg}/vantrel.desktop.in ${gen}/${VANTREL_APP_ID}.desktop @ONLY)
configure_file(${pkg}/vantrel.metainfo.xml.in ${gen}/${VANTREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${gen}/${VANTREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${gen}/${VANTREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/vantrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${VANTREL_APP_ID}.svg)
install(FILES ${pkg}/completions/vantrel.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vantrel)
install(FILES ${pkg}/completions/_vantrel DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${pkg}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT VANTREL_PACKAGE)
  return()
endif()

# Files made at build time: PNG icons from the SVG, man pages from the programs'
# own --help, compressed as Debian wants them.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)

set(generated)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${gen}/icons/${size}x${size}/${VANTREL_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/resources/vantrel.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/vantrel.svg VERBATIM)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND generated ${png})
endforeach()

configure_file(${pkg}/vantrel-file-manager.1 ${gen}/vantrel-file-manager.1 @ONLY)
configure_file(${pkg}/changelog ${gen}/changelog @ONLY)
add_custom_command(OUTPUT ${gen}/man.stamp
  COMMAND ${CMAKE_COMMAND} -DVANTREL=$<TARGET_FILE:vantrel> -DHELP2MAN=${HELP2MAN} -DGZIP=${GZIP}
          -DOUT=${gen}/man -DVERSION=${PROJECT_VERSION} -DEXTRA=${gen}/vantrel-file-manager.1
          -P ${CMAKE_SOURCE_DIR}/cmake/ManPages.cmake
  COMMAND ${GZIP} -9nkf ${gen}/changelog
  COMMAND ${CMAKE_COMMAND} -E touch ${gen}/man.stamp
  DEPENDS vantrel ${CMAKE_SOURCE_DIR}/cmake/ManPages.cmake ${gen}/vantrel-file-manager.1 ${gen}/changelog
  VERBATIM)
list(APPEND generated ${gen}/man.stamp)
add_custom_target(vantrel_package_files ALL DEPENDS ${generated})
install(DIRECTORY ${gen}/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1.gz")
install(FILES ${gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian package. dpkg-shlibdeps finds what the programs and modules link; the
# libraries behind lazy stubs are opened by name at run time, so their packages
# are named here, found from the files the build linked.
set(lazy_packages)
get_property(lazy_libraries GLOBAL PROPERTY VANTREL_LAZY_LIBRARIES)
foreach(library ${lazy_libraries})
  get_filename_component(real ${library} REALPATH)
  execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT owner MATCHES "^([^:,]+)")
    message(FATAL_ERROR "No Debian package holds ${real}")
  endif()
  list(APPEND lazy_packages ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES lazy_packages)
# Run time only: the fonts of the PDF writer (URW's faces carry the metrics of the
# standard PDF fonts, so Latin text breaks where it should), and the standard
# library of the embedded Python.
list(APPEND lazy_packages fonts-urw-base35 fonts-dejavu-core libpython3.11-stdlib)
list(JOIN lazy_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Faces for the scripts and symbols DejaVu lacks; without them those characters
# are drawn as "?" and named in the conversion's warning.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-zenhei, fonts-lohit-deva, fonts-lohit-taml, fonts-tlwg-loma-ttf, fonts-symbola, fonts-noto-color-emoji")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR Vantrel)
set(CPACK_PACKAGE_CONTACT "Vantrel <support@vantrel.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop multi-tool for files, PDF manuals and images")
set(CPACK_PACKAGE_DESCRIPTION "Vantrel File Manager is a dark desktop multi-tool for people who feed
code and documents to chat assistants. Files to Text joins the files of a
folder into one text or PDF file (reading PDF, SQLite and Word inputs as
text); Text to PDF makes one PDF manual from text, Markdown, Python, JSON,
CSV and Word files; Image Converter converts between PNG, JPG, ICO, BMP,
GIF, TIFF, WEBP and HEIC; a stopwatch; and File Editor edits files with
Python function replacement. The command vantrel runs the same tools from
a terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VANTREL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
