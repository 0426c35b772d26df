# The chooser harness (a wizard of the chooser page alone, tests/tools/chooser_harness.cpp) and
# the chooser benchmark (tests/tools/bench_chooser.cpp) need the wizard library and the program's
# resources (its dialogs, strings and icons).
foreach(tool chooser_harness bench_chooser)
    if(TARGET ${tool})
        kvx_link_whole(${tool} ${KVX_ALL_LIBS})
        target_sources(${tool} PRIVATE ${KVX_RESOURCE_FILES})
    endif()
endforeach()
