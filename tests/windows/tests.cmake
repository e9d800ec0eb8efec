# End-to-end tests of the Windows program under Wine, driven from the Linux
# side (the sender, the fake device and the X server are Linux programs).
add_executable(engine_host ${CMAKE_CURRENT_LIST_DIR}/engine_host.cpp)
target_link_libraries(engine_host PRIVATE vantrel_client_rules)
add_executable(queue_check ${CMAKE_CURRENT_LIST_DIR}/queue_check.cpp)
target_link_libraries(queue_check PRIVATE frame_queue_reader)
set_target_properties(engine_host queue_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_DIR})

add_test(NAME windows_engine_road
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/engine_road_test.sh ${VANTREL_BIN_DIR}
                 $<TARGET_FILE:engine_host> $<TARGET_FILE:queue_check>)
set_tests_properties(windows_engine_road PROPERTIES TIMEOUT 300 RESOURCE_LOCK frame_queue)
add_dependencies(engine_host program_folder)

add_test(NAME windows_client_road
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/client_road_test.sh ${VANTREL_BIN_DIR} $<TARGET_FILE:queue_check>
                 ${CMAKE_SOURCE_DIR}/scripts ${VANTREL_TEST_DIR})
# The client takes the fixed ports 51033 to 51035.
set_tests_properties(windows_client_road PROPERTIES TIMEOUT 300 RESOURCE_LOCK "frame_queue;port_51033;port_51034")

add_test(NAME windows_camera_paths
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/camera_paths_test.sh ${VANTREL_BIN_DIR} $<TARGET_FILE:engine_host>)
set_tests_properties(windows_camera_paths PROPERTIES TIMEOUT 180 RESOURCE_LOCK frame_queue)
