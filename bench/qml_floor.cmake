# The floor of the client cost benchmark (bench/client_cost.sh): the least a Qt Quick tray program
# costs, one hidden 440 x 484 window and a tray icon on the client's own tray element.
if(ZORV_BUILD_UI AND NOT ZORV_HASHTOOL_ONLY AND TARGET zorv_systemtrayplugin)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Qml Quick Svg DBus)
  qt_add_executable(qml_floor qml_floor/qml_floor.cpp)
  set_target_properties(qml_floor PROPERTIES AUTOMOC ON)
  qt_add_qml_module(qml_floor
    URI ZorvFloor
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/ZorvFloor
    QML_FILES qml_floor/Floor.qml qml_floor/FloorTray.qml
    RESOURCES qml_floor/floor-icon.svg)
  target_link_libraries(qml_floor PRIVATE zorv_systemtrayplugin zorv_systemtray Qt6::Gui Qt6::Qml Qt6::Quick)
  set_target_properties(qml_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
