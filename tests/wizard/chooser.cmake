# The chooser harness (tests/tools/chooser_harness.cpp) is a wizard of the chooser page alone:
# it needs the wizard library and the program's resources (its dialogs, strings and icons).
if(TARGET chooser_harness)
    kvx_link_whole(chooser_harness ${KVX_ALL_LIBS})
    target_sources(chooser_harness PRIVATE ${KVX_RESOURCE_FILES})
endif()
