# SPDX-License-Identifier: MIT
# The program for Windows is built into a folder of its own that runs as it is, on a Windows
# computer or under Wine: beside it the Qt libraries it links, the plugins Qt loads at run
# time, and the compiler's run-time libraries.
set_target_properties(zenkaro PROPERTIES WIN32_EXECUTABLE ON
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/zenkaro)

set(zenkaro_runtime)
foreach(library IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The compiler does not know where its ${library} is")
  endif()
  list(APPEND zenkaro_runtime ${path})
endforeach()

add_custom_command(TARGET zenkaro POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_RUNTIME_DLLS:zenkaro> ${zenkaro_runtime}
    $<TARGET_FILE_DIR:zenkaro>
  COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:zenkaro>/platforms $<TARGET_FILE_DIR:zenkaro>/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
    $<TARGET_FILE_DIR:zenkaro>/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
    $<TARGET_FILE_DIR:zenkaro>/styles
  COMMAND_EXPAND_LISTS VERBATIM)

# The program file's icon, which Explorer and the taskbar show, and its version information,
# the same version as the Debian package's and --version's.
enable_language(RC)
set(ZENKARO_ICO ${PROJECT_SOURCE_DIR}/packaging/icons/zenkaro.ico)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zenkaro.rc.in ${CMAKE_CURRENT_BINARY_DIR}/zenkaro.rc @ONLY)
target_sources(zenkaro PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/zenkaro.rc)
