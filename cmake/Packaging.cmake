# Installing the programs (cmake --install) and their Debian package (cpack -G DEB, run by
# scripts/package.sh from the "package" preset).
include(GNUInstallDirs)

foreach(program orvella orvella-bench orvella-stardb)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The program's own library folder, <prefix>/lib/orvella: the raw reader looks there (beside
# <prefix>/bin) before the system's LibRaw, which on Debian 12 is too old.
set(ORVELLA_BUNDLED_LIBRAW "" CACHE PATH
  "A LibRaw folder made by scripts/build-libraw.sh to ship in the program's own library folder")
if(ORVELLA_BUNDLED_LIBRAW)
  file(GLOB libraw_files "${ORVELLA_BUNDLED_LIBRAW}/lib/libraw_r.so.*")
  set(libraw_soname "")
  foreach(file ${libraw_files})
    get_filename_component(name ${file} NAME)
    if(name MATCHES "^libraw_r\\.so\\.[0-9]+$")
      set(libraw_soname ${name})
      file(REAL_PATH ${file} libraw_real)
    endif()
  endforeach()
  if(NOT libraw_soname)
    message(FATAL_ERROR "No libraw_r.so.<version> in ${ORVELLA_BUNDLED_LIBRAW}/lib (run scripts/build-libraw.sh)")
  endif()
  file(GLOB libraw_licences "${ORVELLA_BUNDLED_LIBRAW}/licences/*")
  if(NOT libraw_licences)
    message(FATAL_ERROR "LibRaw's licences are missing from ${ORVELLA_BUNDLED_LIBRAW}/licences (run scripts/build-libraw.sh)")
  endif()
  # Under the name the reader opens; shared libraries are not executable files.
  install(FILES ${libraw_real} DESTINATION lib/orvella RENAME ${libraw_soname}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(FILES ${libraw_licences} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvella/libraw)
endif()

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvella)
# The sky catalogues are compiled into the program; their sources and licences are listed here.
install(FILES data/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvella RENAME catalogue-data.md)

set(CPACK_PACKAGE_NAME orvella)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen, stack and finish astrophotographs")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(ORVELLA_PACKAGE_MAINTAINER "Orvella developers <packages@orvella.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVELLA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvella reads every light frame of a night of imaging, measures its stars
and sky, grades each frame by session rules, then calibrates, registers and
stacks the kept frames, stitches mosaics, plate-solves and annotates, and
finishes pictures in a two-layer editor.
.
It reads FITS, XISF, TIFF and camera raw files (through its own LibRaw 0.21).")
# Libraries the programs link are found by dpkg-shlibdeps; what is loaded at run time is named
# here: the QML modules of the windows, the windowing plugins, the image plug-ins that decode
# WebP pictures, libjxl (opened when a picture is saved as JPEG XL) and the interface font.
# scripts/check-deps.py holds this list against what the code loads.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, qml6-module-qtquick-shapes, qml6-module-qt-labs-folderlistmodel, qml6-module-qt-labs-qmlmodels, qt6-qpa-plugins, qt6-image-formats-plugins, libjxl0.7, fonts-dejavu-core")
# xdg-utils opens the browser for signing in and lets the desktop pass tavirel:// links on.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "opencl-icd")
include(CPack)
