# Test programs that use the wizard library: the harness of the solving road, with the program's
# resources (its dialogs and strings).
if(TARGET prereq_harness)
    kvx_link_whole(prereq_harness ${KVX_ALL_LIBS})
    target_sources(prereq_harness PRIVATE ${KVX_RESOURCE_FILES})
    target_link_libraries(prereq_harness PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
