# Test programs that use the catalogue library.
if(TARGET bench_index)
    kvx_link_whole(bench_index kvx_catalogue kvx_streams kvx_core kvx_options)
    target_link_libraries(bench_index PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
if(TARGET bench_solve)
    kvx_link_whole(bench_solve kvx_catalogue kvx_streams kvx_core kvx_options)
    target_link_libraries(bench_solve PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
# The index tool runs the index acquisition and the signature check of the test build: its
# built-in keys are the ones tests/support/make-test-keys.sh made, whose private halves the tests
# sign with.
if(TARGET kvx_index_tool)
    kvx_link_whole(kvx_index_tool kvx_test_builtin_keys kvx_net kvx_catalogue kvx_streams kvx_core kvx_options)
    target_link_libraries(kvx_index_tool PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
if(TARGET kvx_v3sign)
    target_link_libraries(kvx_v3sign PRIVATE dep::gcrypt)
endif()
# The tools show the program's messages, which come from its string tables.
foreach(tool kvx_index_tool)
    if(TARGET ${tool})
        target_sources(${tool} PRIVATE ${KVX_RESOURCE_FILES})
    endif()
endforeach()
