# The Windows installer: cpack -G NSIS in build-win/ (scripts/build-windows.sh
# runs it) makes Kestrel-<version>-win64.exe, a 64-bit NSIS installer (Wine
# and 64-bit Windows run it) that puts the console, the command-line program
# where the build has one, and the help page in C:\Program Files\Kestrel,
# adds Start-menu entries for the console and the help page and an entry in
# "Apps & features" with its uninstaller. /S installs and uninstalls silently.
# The portable zip (app/) stays beside it.
install(PROGRAMS ${CMAKE_BINARY_DIR}/Kestrel.exe DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/Kestrel.html DESTINATION .)
if(TARGET kestrel-cli)
  install(TARGETS kestrel-cli RUNTIME DESTINATION .)
endif()

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KESTREL_VENDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modbus调试软件 V3: bench console for the RS-485 audio playback module")
set(CPACK_PACKAGE_FILE_NAME ${KESTREL_INSTALLER_NAME})
set(CPACK_PACKAGE_INSTALL_DIRECTORY Kestrel)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Kestrel)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "Kestrel (Modbus调试软件 V3)")
set(CPACK_NSIS_PACKAGE_NAME "Kestrel (Modbus调试软件 V3)")
set(CPACK_NSIS_INSTALLED_ICON_NAME Kestrel.exe)
set(CPACK_NSIS_MUI_ICON ${KESTREL_ICON})
set(CPACK_NSIS_MUI_UNIICON ${KESTREL_ICON})
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_PACKAGE_EXECUTABLES Kestrel "Modbus调试软件 V3")
set(CPACK_NSIS_MENU_LINKS Kestrel.html "Modbus调试软件 V3 帮助")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The amd64 stubs: the installer is a 64-bit program, so it writes the 64-bit
# registry view and Program Files (Debian's wine64 runs nothing else).
set(CPACK_NSIS_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/makensis-amd64.sh)
include(CPack)
