# The system-tray icon element, the fallback tray icon and the tray icon component of the main
# markup unit, included by views/CMakeLists.txt.
#   Zorv.SystemTray  the tray-icon element (SniTrayIcon, SniMenu, SniMenuRow): a StatusNotifierItem
#                    with a com.canonical.dbusmenu menu on the session bus, published by
#                    zorv_sni_publication (trayicon/sni_publication.h);
#   ZorvLinuxSni     the fallback tray icon's markup (LinuxFallbackTray.qml) and its badges;
#   zorv_linux_fallback_tray  its facade, over a non-window root (object_component.h);
#   AppSystemTray    the tray icon component of Zorv.Views on the same element, with its tiles,
#                    and its facade in zorv_ui (created by nothing in the client).
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)

qt_add_library(zorv_systemtray STATIC)
qt_add_qml_module(zorv_systemtray
  URI Zorv.SystemTray
  VERSION 1.0
  RESOURCE_PREFIX /qt/qml
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Zorv/SystemTray
  SOURCES sni_tray_icon.cpp sni_tray_icon.h)
target_include_directories(zorv_systemtray PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zorv_systemtray PUBLIC zorv_sni_publication Qt6::Gui Qt6::Qml)

# The badges, drawn from the product mark at build time.
set(tray_badges)
foreach(badge connected error idle cut frame-0 frame-1 frame-2 frame-3 frame-4)
  list(APPEND tray_badges ${generated}/tray/badge-${badge}.svg)
endforeach()
add_custom_command(
  OUTPUT ${tray_badges}
  COMMAND ${ZORV_PYTHON3} ${artwork}/make_tray_badges.py --mark ${artwork}/mark.svg --output ${generated}/tray
  DEPENDS ${artwork}/make_tray_badges.py ${artwork}/mark.svg
  COMMENT "Building the fallback tray icon's badges"
  VERBATIM)

qt_add_library(zorv_linux_sni STATIC)
qt_add_qml_module(zorv_linux_sni
  URI ZorvLinuxSni
  VERSION 1.0
  RESOURCE_PREFIX /qt/qml
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/ZorvLinuxSni
  IMPORTS Zorv.SystemTray
  DEPENDENCIES Zorv.States
  QML_FILES LinuxFallbackTray.qml
  SOURCES linux_fallback_tray_bridge.h)
target_link_libraries(zorv_linux_sni PUBLIC zorv_systemtrayplugin zorv_systemtray zorv_statesplugin zorv_states)
qt_add_resources(zorv_linux_sni zorv_tray_badges PREFIX /zorv BASE ${generated} FILES ${tray_badges})

# The base of the facades over a non-window root.
add_library(zorv_object_component STATIC object_component.cpp object_component.h facade_helpers.h)
target_include_directories(zorv_object_component PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zorv_object_component PUBLIC Qt6::Qml)

add_library(zorv_linux_fallback_tray STATIC linux_fallback_tray.cpp linux_fallback_tray.h)
target_include_directories(zorv_linux_fallback_tray PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zorv_linux_fallback_tray PUBLIC
  zorv_linux_sniplugin zorv_linux_sni zorv_object_component Qt6::Qml)

# --- AppSystemTray -------------------------------------------------------------------------------
set(tray_tiles)
foreach(size 16 24 32)
  foreach(colour white black purple red)
    list(APPEND tray_tiles ${generated}/tiles/tile-${colour}-${size}.png)
  endforeach()
  foreach(colour white black)
    foreach(frame 0 1 2 3 4)
      list(APPEND tray_tiles ${generated}/tiles/tile-${colour}-frame${frame}-${size}.png)
    endforeach()
  endforeach()
endforeach()
list(APPEND tray_tiles ${generated}/tiles/tile-blue-16.png ${generated}/tiles/tile-blue-32.png)
add_custom_command(
  OUTPUT ${tray_tiles}
  COMMAND ${ZORV_PYTHON3} ${artwork}/make_tray_tiles.py --mark ${artwork}/mark.svg
          --rsvg ${ZORV_RSVG_CONVERT} --output ${generated}/tiles
  DEPENDS ${artwork}/make_tray_tiles.py ${artwork}/mark.svg
  COMMENT "Building the tray icon component's tiles"
  VERBATIM)
qt_add_resources(zorv_views zorv_tray_tiles PREFIX /zorv BASE ${generated} FILES ${tray_tiles})
qt_target_qml_sources(zorv_views QML_FILES AppSystemTray.qml)
target_sources(zorv_views PRIVATE app_system_tray_bridge.h)
target_link_libraries(zorv_views PUBLIC zorv_systemtrayplugin zorv_systemtray)
target_sources(zorv_ui PRIVATE app_system_tray.cpp app_system_tray.h)
target_link_libraries(zorv_ui PUBLIC zorv_object_component)
