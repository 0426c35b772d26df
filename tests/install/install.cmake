# Test programs that use the installation engine, and the DLL the files-in-use tests hold.
if(TARGET kvx_install_tool)
    kvx_link_whole(kvx_install_tool kvx_install kvx_catalogue kvx_streams kvx_core kvx_options)
    target_sources(kvx_install_tool PRIVATE ${KVX_RESOURCE_FILES})
    target_link_libraries(kvx_install_tool PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
add_library(held_module SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tools/modules/held_module.c)
set_target_properties(held_module PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/tools)
target_link_libraries(held_module PRIVATE ${KVX_STATIC_LINK})
