# Precompiled headers for the largest application libraries and test programs. Most of a Qt file's
# compile time is parsing the same standard-library and Qt headers. Each precompiled header is a
# 300 MB file in the build folder, so only targets of many files get one.
set(ORVELLA_PCH_MIN_SOURCES 40)

function(orvella_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    orvella_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# header: a file under cmake/pch; dirs: source folders whose targets take it.
function(orvella_precompile_headers header)
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${dir})
      continue()
    endif()
    orvella_collect_targets(${PROJECT_SOURCE_DIR}/${dir} targets)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.cpp$")
      list(LENGTH sources count)
      if(count LESS ORVELLA_PCH_MIN_SOURCES)
        continue()
      endif()
      target_precompile_headers(${target} PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/${header}>")
    endforeach()
  endforeach()
endfunction()
