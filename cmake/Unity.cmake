# Unity builds for the tests and the compiled QML (ORVELLA_UNITY).
#
# Files compiled on their own in a unity build: their file-local names (helpers in an anonymous
# namespace, constants, using-declarations) collide with a neighbour's in the same batch.
set(ORVELLA_UNITY_SKIP
  tests/app/edit/EditorToolsTests.cpp
  tests/app/edit/EditorWindowTests.cpp
  tests/app/export/StackImageWriterTests.cpp
  tests/app/pictures/PicturePreviewTests.cpp
  tests/app/reports/ReportControlTests.cpp
  tests/app/reports/SessionReportTests.cpp
  tests/app/viewmodels/RailTests.cpp
  tests/app/viewmodels/ReportLinkTests.cpp
  tests/app/viewmodels/SolutionTextsTests.cpp
  tests/app/viewmodels/StackMeasureTests.cpp
  tests/app/viewmodels/StackNightsTests.cpp
  tests/app/viewmodels/SummaryTests.cpp
  tests/app/viewmodels/ViewerSortAndThresholdTests.cpp
  tests/app/viewmodels/WorkflowStackRowsTests.cpp
  tests/app/viewmodels/WorkflowStacksTests.cpp
  tests/app/views/FrameViewerPageTests.cpp
  tests/app/views/GuideViewTests.cpp
  tests/app/views/HoverSplitTests.cpp
  tests/app/views/MainFrameStatesTests.cpp
  tests/app/views/MainViewDialogsTests.cpp
  tests/app/views/MainViewTests.cpp
  tests/app/views/ModalKeysTests.cpp
  tests/app/views/ScreeningWindowTests.cpp
  tests/app/views/WelcomeOverlayTests.cpp
  tests/app/workflows/RunStripTests.cpp
  tests/app/workflows/TestMain.cpp
  tests/app/workflows/WorkflowFilesTests.cpp
  tests/engine/catalog/SkyAnnotationsTests.cpp
  tests/engine/core/LeftoversTests.cpp
  tests/engine/edit/DeconvolutionTests.cpp
  tests/engine/edit/GradientFitTests.cpp
  tests/engine/edit/GradientsTests.cpp
  tests/engine/edit/LayerLookTests.cpp
  tests/engine/edit/RenderPlanTests.cpp
  tests/engine/edit/RenderScratchTests.cpp
  tests/engine/edit/TiffWriterTests.cpp
  tests/engine/edit/colour/SpccFitsTests.cpp
  tests/engine/frames/TiffReaderTests.cpp
  tests/engine/frames/XisfReaderTests.cpp
  tests/engine/measure/HaloTests.cpp
  tests/engine/measure/MoffatPsfTests.cpp
  tests/engine/solve/PlateSolutionTests.cpp
  tests/engine/solve/PlateSolverTests.cpp
  tests/engine/solve/WcsTests.cpp
  tests/engine/stacking/ColourCombineTests.cpp
  tests/engine/stacking/ColourLuminanceTests.cpp
  tests/engine/stacking/MosaicBlendTests.cpp
  tests/engine/stacking/MosaicFlattenTests.cpp
  tests/engine/stacking/MosaicOptionsTests.cpp
  tests/engine/stacking/StarRegistrationTests.cpp
  tests/engine/stacking/StarSnrOfPlanesTests.cpp
)
# The folders this configuration adds: an engine-only build leaves the application's tests out.
function(orvella_collect_folders dir out)
  set(folders ${dir})
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    orvella_collect_folders(${sub} sub_folders)
    list(APPEND folders ${sub_folders})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()
orvella_collect_folders(${PROJECT_SOURCE_DIR}/tests added_folders)
foreach(file IN LISTS ORVELLA_UNITY_SKIP)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${file})
    message(WARNING "cmake/Unity.cmake names ${file}, which is not there")
    continue()
  endif()
  get_filename_component(dir ${PROJECT_SOURCE_DIR}/${file} DIRECTORY)
  if(NOT dir IN_LIST added_folders)
    continue()
  endif()
  set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${dir}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()

include(cmake/Precompiled.cmake)
# oneTBB names a member `emit`, which Qt defines away, so its headers must come before Qt's. A batch
# of Qt test files would otherwise meet TBB after Qt: every batch reads TBB first, as the
# precompiled header does.
orvella_collect_targets(${PROJECT_SOURCE_DIR}/tests targets)
foreach(target IN LISTS targets)
  get_target_property(type ${target} TYPE)
  if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE
      "#include \"${PROJECT_SOURCE_DIR}/cmake/pch/TbbFirst.h\"")
  endif()
endforeach()
# The QML compiler writes one C++ file per QML file, each in a namespace of its own: the largest
# share of the application's files, and safe to batch. The application's own files are compiled
# one by one.
if(TARGET orvella)
  orvella_collect_targets(${PROJECT_SOURCE_DIR}/app targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(compiled_qml ${sources})
    list(FILTER compiled_qml INCLUDE REGEX "/\\.rcc/qmlcache/.*_qml\\.cpp$")
    if(NOT compiled_qml)
      continue()
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    set(own)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "/\\.rcc/qmlcache/.*_qml\\.cpp$")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir})
        list(APPEND own ${source})
      endif()
    endforeach()
    set_source_files_properties(${own} DIRECTORY ${target_dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endforeach()
endif()
# The fuzz harnesses compile application files of their own, whose file-local names collide.
if("${PROJECT_SOURCE_DIR}/tests/fuzz" IN_LIST added_folders)
  orvella_collect_targets(${PROJECT_SOURCE_DIR}/tests/fuzz targets)
  foreach(target IN LISTS targets)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endforeach()
endif()
