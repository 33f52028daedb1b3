# The install layout of the desktop client (cmake --install BUILD --prefix DIR):
#   DIR/lib/zorvlink/                 the install directory: the program, the
#                                     presentation settings, the connection
#                                     template, the error catalogue and an empty
#                                     profile store (the per-user files start
#                                     from it)
#   DIR/bin/zorvlink                  a link to the program
#   DIR/<libdir>/ossl-modules/pkcs11.so   the OpenSSL provider (OPENSSL_MODULES)
#   DIR/share/applications/zorvlink.desktop
#   DIR/share/icons/hicolor/<size>/apps/zorvlink.png and scalable/apps/zorvlink.svg
# Included from GUI/CMakeLists.txt once the zorvlink target exists.
include(GNUInstallDirs)

set(ZORV_DIST_DIR ${PROJECT_SOURCE_DIR}/GUI/dist)
set(ZORV_MARK_SVG ${PROJECT_SOURCE_DIR}/GUI/views/artwork/mark.svg)
set(ZORV_INSTALL_DIR lib/zorvlink)

install(TARGETS zorvlink RUNTIME DESTINATION ${ZORV_INSTALL_DIR})
install(FILES
  ${ZORV_DIST_DIR}/zorv.settings.conf
  ${ZORV_DIST_DIR}/connection.settings.tmpl
  ${ZORV_DIST_DIR}/cfg.ini
  ${PROJECT_SOURCE_DIR}/cross/common/zorv_errors.json
  DESTINATION ${ZORV_INSTALL_DIR})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${ZORV_INSTALL_DIR}/zorvlink
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zorvlink\" SYMBOLIC)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zorvlink -> ../${ZORV_INSTALL_DIR}/zorvlink\")")
if(TARGET zorv_pkcs11_provider)
  install(TARGETS zorv_pkcs11_provider LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/ossl-modules)
endif()
install(FILES ${ZORV_DIST_DIR}/zorvlink.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The application icon in the sizes of the hicolor theme, drawn from the mark.
find_program(ZORV_RSVG_CONVERT rsvg-convert REQUIRED)
set(ZORV_ICON_SIZES 16 22 24 32 48 64 128 256)
set(ZORV_ICON_FILES)
foreach(size IN LISTS ZORV_ICON_SIZES)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/zorvlink.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${ZORV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ZORV_MARK_SVG}
    DEPENDS ${ZORV_MARK_SVG}
    COMMENT "Drawing the ${size}x${size} application icon"
    VERBATIM)
  list(APPEND ZORV_ICON_FILES ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(zorvlink_icons ALL DEPENDS ${ZORV_ICON_FILES})
install(FILES ${ZORV_MARK_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME zorvlink.svg)
