# Test programs that use the catalogue library.
if(TARGET bench_index)
    kvx_link_whole(bench_index kvx_catalogue kvx_streams kvx_core kvx_options)
    target_link_libraries(bench_index PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
if(TARGET bench_solve)
    kvx_link_whole(bench_solve kvx_catalogue kvx_streams kvx_core kvx_options)
    target_link_libraries(bench_solve PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
