# What the render plug-in expects beside itself: the colour adjustment
# library "TavrolinCL.dll" (and a recording variant for tests), and the two
# printer profiles "TavrolinCMS.dat" and "TavrolinCMS1.dat", generated with
# lcms2 at build time.
add_library(TavrolinCL SHARED ${CMAKE_CURRENT_LIST_DIR}/tavrolincl.cpp)
target_include_directories(TavrolinCL PRIVATE ${CMAKE_SOURCE_DIR})

add_library(TavrolinCLRecorder MODULE ${CMAKE_CURRENT_LIST_DIR}/tavrolincl.cpp)
target_include_directories(TavrolinCLRecorder PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(TavrolinCLRecorder PRIVATE TAVROLINCL_RECORDING)

add_executable(v350makeprofiles ${CMAKE_CURRENT_LIST_DIR}/makeprofiles.cpp)
target_link_libraries(v350makeprofiles PRIVATE PkgConfig::LCMS2)
set_target_properties(v350makeprofiles PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_command(
  OUTPUT ${V350_BIN_DIR}/TavrolinCMS.dat ${V350_BIN_DIR}/TavrolinCMS1.dat
  COMMAND v350makeprofiles ${V350_BIN_DIR}/TavrolinCMS.dat ${V350_BIN_DIR}/TavrolinCMS1.dat
  DEPENDS v350makeprofiles
  COMMENT "Printer profiles TavrolinCMS.dat and TavrolinCMS1.dat")
add_custom_target(renderprofiles ALL DEPENDS ${V350_BIN_DIR}/TavrolinCMS.dat ${V350_BIN_DIR}/TavrolinCMS1.dat)
