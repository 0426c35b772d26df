# The stream test programs use the stream library itself.
foreach(tool kvx_zcat bench_decompress)
    if(TARGET ${tool})
        target_link_libraries(${tool} PRIVATE kvx_streams kvx_core kvx_options)
        target_include_directories(${tool} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
endforeach()
