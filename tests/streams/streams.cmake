# Test programs that use the program's own libraries.
foreach(tool kvx_zcat bench_decompress kvx_digest)
    if(TARGET ${tool})
        target_link_libraries(${tool} PRIVATE kvx_streams kvx_core kvx_options)
        target_include_directories(${tool} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
endforeach()
