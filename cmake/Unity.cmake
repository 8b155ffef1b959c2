# Unity builds (ORVELLA_UNITY): the tests, the application's and the engine's libraries, and the
# compiled QML.
#
# Files compiled on their own in a unity build: their file-local names (helpers in an anonymous
# namespace, constants, using-declarations) collide with another file's of the same target, or their
# using-directives would reach into the files after them. For the libraries the list covers every
# pair in a target, not only the batches of today, so a file added or removed, which moves the batch
# boundaries, brings no pair together; scripts/check-unity-collisions.py BUILD_FOLDER checks that.
set(ORVELLA_UNITY_SKIP
  app/mosaic/MosaicLayoutCanvas.cpp
  app/mosaic/MosaicViewModel.cpp
  app/stacking/StackBars.cpp
  app/stacking/StoredStacks.cpp
  app/viewmodels/FrameViewerAlign.cpp
  app/viewmodels/MainViewModelOpenFiles.cpp
  app/viewmodels/RailProjectNotes.cpp
  app/viewmodels/RecentFolders.cpp
  app/viewmodels/StorageSummary.cpp
  app/viewmodels/ViewerTexts.cpp
  app/viewmodels/WorkflowSources.cpp
  app/viewmodels/WorkflowStackRows.cpp
  engine/measure/FrameAnalyzer.cpp
  engine/solve/SkyPlanner.cpp
  tests/app/edit/EditorToolsTests.cpp
  tests/app/edit/EditorWindowTests.cpp
  tests/app/export/StackImageWriterTests.cpp
  tests/app/pictures/PicturePreviewTests.cpp
  tests/app/reports/ReportControlTests.cpp
  tests/app/reports/SessionReportTests.cpp
  tests/app/viewmodels/FrameMovesRefusalTests.cpp
  tests/app/viewmodels/MainViewModelWorkflowsTests.cpp
  tests/app/viewmodels/OpenFilesTests.cpp
  tests/app/viewmodels/RailStacksTests.cpp
  tests/app/viewmodels/RailTests.cpp
  tests/app/viewmodels/ReportLinkTests.cpp
  tests/app/viewmodels/SolutionTextsTests.cpp
  tests/app/viewmodels/StackNightsTests.cpp
  tests/app/viewmodels/StackingWindowTests.cpp
  tests/app/viewmodels/SummaryTests.cpp
  tests/app/viewmodels/ViewerWindowTests.cpp
  tests/app/viewmodels/WorkflowStackRowsTests.cpp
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
# The folders this configuration adds: an engine-only build leaves most of the application out.
function(orvella_collect_folders dir out)
  set(folders ${dir})
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    orvella_collect_folders(${sub} sub_folders)
    list(APPEND folders ${sub_folders})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()
orvella_collect_folders(${PROJECT_SOURCE_DIR} added_folders)
foreach(file IN LISTS ORVELLA_UNITY_SKIP)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${file})
    message(WARNING "cmake/Unity.cmake names ${file}, which is not there")
    continue()
  endif()
  # The folder whose CMakeLists.txt names the file: a library may take files from its subfolders.
  get_filename_component(dir ${PROJECT_SOURCE_DIR}/${file} DIRECTORY)
  while(NOT dir IN_LIST added_folders AND NOT dir STREQUAL PROJECT_SOURCE_DIR)
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
  if(NOT dir IN_LIST added_folders OR dir STREQUAL PROJECT_SOURCE_DIR)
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
# The application's and the engine's libraries are batched too, each target on its own, so a
# batch holds files of one folder; their collisions are in the list above too. Qt's
# targets read TBB first, as the tests do; the engine never reads Qt.
foreach(dir app engine gpu-engine)
  if(NOT "${PROJECT_SOURCE_DIR}/${dir}" IN_LIST added_folders)
    continue()
  endif()
  orvella_collect_targets(${PROJECT_SOURCE_DIR}/${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVELLA_UNITY_LIB_BATCH})
    # GCC counts every file of a batch but the first as a header, and warns where a type of one
    # (a coroutine's frame) holds a file-local type; compiled alone, the file raises no warning.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(automoc OR links MATCHES "(^|;)(Qt6::|orvella_)")
      set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE
        "#include \"${PROJECT_SOURCE_DIR}/cmake/pch/TbbFirst.h\"")
    endif()
  endforeach()
endforeach()
# The fuzz harnesses compile application files of their own, whose file-local names collide.
if("${PROJECT_SOURCE_DIR}/tests/fuzz" IN_LIST added_folders)
  orvella_collect_targets(${PROJECT_SOURCE_DIR}/tests/fuzz targets)
  foreach(target IN LISTS targets)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endforeach()
endif()
