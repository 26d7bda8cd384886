# The release packages: a ZIP with the applet and a text for its users,
# ezr-lcd-applet-<version>-win64.zip or -win32.zip, and an installer of the
# same files, ezr-lcd-applet-<version>-win64-setup.exe or -win32-setup.exe.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ezr_package_arch win32)
else()
  set(ezr_package_arch win64)
endif()

install(TARGETS ezr-lcd-applet RUNTIME DESTINATION . COMPONENT applet)
install(FILES ${PROJECT_SOURCE_DIR}/app/windows/README-windows.txt DESTINATION . COMPONENT applet)

# Written to CPack's configuration as given: the manager's key holds backslashes.
set(CPACK_VERBATIM_VARIABLES TRUE)
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME ezr-lcd-applet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ezr-lcd-applet-${PROJECT_VERSION}-${ezr_package_arch})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "EZR LCD Keyboard Applet")
# Only the applet's own files, whatever else the build installs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};applet;/")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packaging-per-generator.cmake)

# The installer: our own script (per user, no administrator rights).
list(PREPEND CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis)
set(CPACK_NSIS_PACKAGE_NAME "EZR LCD Keyboard Applet")
set(CPACK_NSIS_DISPLAY_NAME "EZR LCD Keyboard Applet")
# One key for every version, so that an upgrade keeps one entry.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "EZR LCD Keyboard Applet")
set(CPACK_NSIS_UNINSTALL_NAME uninstall)
# The LCD manager's key, read from the manager's contract, where the program
# reads it too: the installer names a missing manager. Unquoted where NSIS
# reads it: it has no spaces.
ezr_lcd_manager_key(ezr_manager_key)
set(CPACK_NSIS_DEFINES "!define EZR_EXE ezr-lcd-applet${CMAKE_EXECUTABLE_SUFFIX}
!define EZR_VERSION_QUAD ${EZR_VERSION_QUAD}
!define EZR_ARCH ${ezr_package_arch}
!define EZR_MANAGER_KEY ${ezr_manager_key}")
include(CPack)
