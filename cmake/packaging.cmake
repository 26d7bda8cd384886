# The release package: a ZIP with the applet and a text for its users,
# ezr-lcd-applet-<version>-win64.zip or -win32.zip.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ezr_package_arch win32)
else()
  set(ezr_package_arch win64)
endif()

install(TARGETS ezr-lcd-applet RUNTIME DESTINATION . COMPONENT applet)
install(FILES ${PROJECT_SOURCE_DIR}/app/windows/README-windows.txt DESTINATION . COMPONENT applet)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ezr-lcd-applet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ezr-lcd-applet-${PROJECT_VERSION}-${ezr_package_arch})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "EZR LCD Keyboard Applet")
# Only the applet's own files, whatever else the build installs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};applet;/")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
