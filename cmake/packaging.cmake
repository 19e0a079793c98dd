# Installing the program like a desktop program, and the Debian package made from that
# install: the binary, a freedesktop menu entry, the icon in the hicolor theme, the software
# centre's metadata, a manual page, and the package's copyright and changelog. The PNG sizes of
# the icon are drawn from the SVG when installing, so only the SVG is kept in the tree.

include(GNUInstallDirs)
include(${PROJECT_SOURCE_DIR}/cmake/product.cmake)

install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quillmere_atk_bridge)
  # Where the program looks for it relative to its own directory (CMakeLists.txt).
  install(TARGETS quillmere_atk_bridge LIBRARY DESTINATION ${QUILLMERE_ATK_MODULE_DIR})
endif()

set(QUILLMERE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QUILLMERE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
# The reverse domain name of the maintainers' domain, then the program.
set(QUILLMERE_APPSTREAM_ID example.quillmere.quillmere)
configure_file(${QUILLMERE_PACKAGING_DIR}/quillmere.desktop.in
               ${QUILLMERE_GENERATED_DIR}/quillmere.desktop @ONLY)
configure_file(${QUILLMERE_PACKAGING_DIR}/quillmere.metainfo.xml.in
               ${QUILLMERE_GENERATED_DIR}/${QUILLMERE_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${QUILLMERE_PACKAGING_DIR}/quillmere.1.in ${QUILLMERE_GENERATED_DIR}/quillmere.1 @ONLY)
install(FILES ${QUILLMERE_GENERATED_DIR}/quillmere.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUILLMERE_GENERATED_DIR}/${QUILLMERE_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QUILLMERE_PACKAGING_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmere)

# Debian keeps manual pages and changelogs compressed, without a time stamp in the gzip header
# so that the package is the same on every build.
set(quillmere_gzipped)
foreach(source ${QUILLMERE_GENERATED_DIR}/quillmere.1 ${QUILLMERE_PACKAGING_DIR}/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(
    OUTPUT ${QUILLMERE_GENERATED_DIR}/${name}.gz
    COMMAND gzip -9 -n -c ${source} > ${QUILLMERE_GENERATED_DIR}/${name}.gz
    DEPENDS ${source}
    VERBATIM)
  list(APPEND quillmere_gzipped ${QUILLMERE_GENERATED_DIR}/${name}.gz)
endforeach()
add_custom_target(quillmere_docs ALL DEPENDS ${quillmere_gzipped})
install(FILES ${QUILLMERE_GENERATED_DIR}/quillmere.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUILLMERE_GENERATED_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmere)
install(FILES ${QUILLMERE_PACKAGING_DIR}/quillmere.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The 16 px icon has its own drawing on the pixel grid: scaled down, the smooth one blurs.
# rsvg-convert is needed only here: the icons are drawn when the program is installed or
# packaged, not by a plain build.
find_program(QUILLMERE_RSVG_CONVERT rsvg-convert)
# Draws them before the PNGs below are copied, in `cmake --install` and in cpack alike.
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${CMAKE_BINARY_DIR}\" --target quillmere_icons
                              COMMAND_ERROR_IS_FATAL ANY)")
set(QUILLMERE_ICON_SIZES 16 32 48 64 128 256)
set(quillmere_icon_pngs)
foreach(size IN LISTS QUILLMERE_ICON_SIZES)
  if(size LESS 32)
    set(svg ${QUILLMERE_PACKAGING_DIR}/quillmere-16.svg)
  else()
    set(svg ${QUILLMERE_PACKAGING_DIR}/quillmere.svg)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/icons/${size}x${size})
  if(QUILLMERE_RSVG_CONVERT)
    add_custom_command(
      OUTPUT ${dir}/quillmere.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${QUILLMERE_RSVG_CONVERT} --width=${size} --height=${size} --output=${dir}/quillmere.png ${svg}
      DEPENDS ${svg}
      COMMENT "Drawing the ${size} px icon"
      VERBATIM)
    list(APPEND quillmere_icon_pngs ${dir}/quillmere.png)
  endif()
  install(FILES ${dir}/quillmere.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
if(QUILLMERE_RSVG_CONVERT)
  add_custom_target(quillmere_icons DEPENDS ${quillmere_icon_pngs})
else()
  add_custom_target(quillmere_icons
    COMMAND ${CMAKE_COMMAND} -E echo
            "Drawing the icon needs rsvg-convert (Debian: librsvg2-bin); install it and configure again."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

# `cpack -G DEB` in the build folder. The libraries the binary links come from dpkg-shlibdeps;
# the one thing it cannot see is the CJK font the window finds through fontconfig at run time,
# without which every Chinese text is drawn as boxes.
set(QUILLMERE_PACKAGE_MAINTAINER "quillmere maintainers <maintainers@quillmere.example>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_CONTACT ${QUILLMERE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Bank of Taiwan spot selling rates: USD, JPY and EUR converted to NT$")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION
    "A small desktop window, in Traditional Chinese, that downloads the Bank of
Taiwan's daily rate sheet and shows the spot selling rates of the US dollar,
the Japanese yen and the euro. An amount typed in each row is converted to
New Taiwan dollars and copied with one click.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened by the first download, not linked, so shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= 7.84), fonts-noto-cjk | fonts-arphic-uming | fonts-arphic-ukai")
include(CPack)
