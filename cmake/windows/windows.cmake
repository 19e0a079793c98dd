# The Windows program's resources and installer. Each executable is a GUI-subsystem program
# (no console window) carrying the icon, version information and manifest; the icon's sizes
# are drawn from the SVG at build time. `cpack -G NSIS` makes quillmere-<version>-win64.exe
# from the project's own installer script (packaging/windows/NSIS.template.in).

include(${PROJECT_SOURCE_DIR}/cmake/product.cmake)

set(QUILLMERE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
find_program(QUILLMERE_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QUILLMERE_ICOTOOL icotool REQUIRED)

# The 16 px icon has its own drawing on the pixel grid: scaled down, the smooth one blurs.
set(quillmere_icon_pngs)
foreach(size 16 32 48 64 128 256)
  if(size LESS 32)
    set(svg ${QUILLMERE_PACKAGING_DIR}/quillmere-16.svg)
  else()
    set(svg ${QUILLMERE_PACKAGING_DIR}/quillmere.svg)
  endif()
  set(png ${CMAKE_BINARY_DIR}/icons/quillmere-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
    COMMAND ${QUILLMERE_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${svg}
    DEPENDS ${svg}
    VERBATIM)
  list(APPEND quillmere_icon_pngs ${png})
endforeach()
set(quillmere_small_pngs ${quillmere_icon_pngs})
list(REMOVE_ITEM quillmere_small_pngs ${CMAKE_BINARY_DIR}/icons/quillmere-256.png)
set(QUILLMERE_ICO ${CMAKE_BINARY_DIR}/icons/quillmere.ico)
add_custom_command(
  OUTPUT ${QUILLMERE_ICO}
  # The 256 px image is stored as PNG, as Windows expects of that size; the others as bitmaps.
  COMMAND ${QUILLMERE_ICOTOOL} --create --output=${QUILLMERE_ICO} ${quillmere_small_pngs}
          --raw=${CMAKE_BINARY_DIR}/icons/quillmere-256.png
  DEPENDS ${quillmere_icon_pngs}
  COMMENT "Making the Windows icon"
  VERBATIM)
add_custom_target(quillmere_icon DEPENDS ${QUILLMERE_ICO})

set(QUILLMERE_MANIFEST ${QUILLMERE_PACKAGING_DIR}/windows/quillmere.manifest)
set(QUILLMERE_RC ${CMAKE_BINARY_DIR}/generated/quillmere.rc)
configure_file(${QUILLMERE_PACKAGING_DIR}/windows/quillmere.rc.in ${QUILLMERE_RC} @ONLY)
set_source_files_properties(${QUILLMERE_RC} PROPERTIES OBJECT_DEPENDS "${QUILLMERE_ICO};${QUILLMERE_MANIFEST}")

# quillmere_windows_program(TARGET): a GUI-subsystem executable with the program's resources.
function(quillmere_windows_program target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_sources(${target} PRIVATE ${QUILLMERE_RC})
  add_dependencies(${target} quillmere_icon)
endfunction()
quillmere_windows_program(quillmere)
# The shipped program carries no symbol table (a Release build has no debug information).
target_link_options(quillmere PRIVATE -s)

# The licences go beside the program, and the notices (the program's own licence first, then
# every work compiled into it) are the installer's licence page. A byte-order mark lets the
# installer's page and Notepad read them as UTF-8.
set(QUILLMERE_NOTICES ${CMAKE_BINARY_DIR}/generated/THIRD-PARTY-NOTICES.txt)
set(QUILLMERE_LICENSE ${CMAKE_BINARY_DIR}/generated/LICENSE.txt)
string(ASCII 239 187 191 quillmere_bom)
file(READ ${QUILLMERE_PACKAGING_DIR}/copyright quillmere_text)
file(CONFIGURE OUTPUT ${QUILLMERE_NOTICES} CONTENT "${quillmere_bom}${quillmere_text}" @ONLY)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE quillmere_text)
file(CONFIGURE OUTPUT ${QUILLMERE_LICENSE} CONTENT "${quillmere_bom}${quillmere_text}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${QUILLMERE_PACKAGING_DIR}/copyright ${PROJECT_SOURCE_DIR}/LICENSE)

install(TARGETS quillmere RUNTIME DESTINATION .)
install(FILES ${QUILLMERE_NOTICES} ${QUILLMERE_LICENSE} DESTINATION .)

set(CPACK_GENERATOR NSIS)
set(CPACK_MODULE_PATH ${QUILLMERE_PACKAGING_DIR}/windows)
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS -INPUTCHARSET UTF8)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR ${QUILLMERE_PUBLISHER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${QUILLMERE_SUMMARY_EN})
set(CPACK_PACKAGE_FILE_NAME quillmere-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillmere)
set(CPACK_RESOURCE_FILE_LICENSE ${QUILLMERE_NOTICES})
# A 64-bit installer for a 64-bit program: it installs under "Program Files" (not its x86
# twin) and sees the system's own registry view; it also runs where no 32-bit layer is.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_MUI_ICON ${QUILLMERE_ICO})
set(CPACK_NSIS_MUI_UNIICON ${QUILLMERE_ICO})
set(CPACK_STRIP_FILES ON)
# What the installer script names and shows.
set(CPACK_QUILLMERE_TITLE ${QUILLMERE_TITLE})
set(CPACK_QUILLMERE_NAME_EN ${QUILLMERE_NAME_EN})
set(CPACK_QUILLMERE_COPYRIGHT ${QUILLMERE_COPYRIGHT})
set(CPACK_QUILLMERE_INSTALLER_DESCRIPTION_ZH "${QUILLMERE_TITLE} 安裝程式")
set(CPACK_QUILLMERE_INSTALLER_DESCRIPTION_EN "${QUILLMERE_NAME_EN} installer")
include(CPack)
