# The folder scripts/build-libraw.sh builds LibRaw into: the raw reader looks there before the
# system's copy (Debian 12's LibRaw is too old). A build for installing elsewhere may set it empty.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(orvella_libraw_default "$ENV{XDG_CACHE_HOME}/orvella/libraw/lib")
else()
  set(orvella_libraw_default "$ENV{HOME}/.cache/orvella/libraw/lib")
endif()
set(ORVELLA_LIBRAW_CACHE "${orvella_libraw_default}" CACHE PATH "Folder with the project's own LibRaw build")
if(NOT ORVELLA_LIBRAW_CACHE STREQUAL "")
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/LibRawNative.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS "ORVELLA_LIBRAW_CACHE=\"${ORVELLA_LIBRAW_CACHE}\"")
endif()
