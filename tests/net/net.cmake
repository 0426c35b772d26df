# The network tests run among real peers on loopback (tests/net/peers.py starts them around the
# test program), and add a test CA to the prefix's certificate store through crypt32.
if(TARGET net_tests)
    set_target_properties(net_tests PROPERTIES CROSSCOMPILING_EMULATOR
        "/usr/bin/python3;${CMAKE_CURRENT_SOURCE_DIR}/net/peers.py;--;${KVX_WINE_RUN}")
    target_link_libraries(net_tests PRIVATE crypt32)
endif()
if(TARGET bench_download)
    kvx_link_whole(bench_download kvx_net kvx_catalogue kvx_streams kvx_core kvx_options)
    target_link_libraries(bench_download PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
# The credential-dialog test program carries the wizard's code and its dialogs.
if(TARGET net_auth_fetch)
    target_sources(net_auth_fetch PRIVATE ${KVX_RESOURCE_FILES})
    kvx_link_whole(net_auth_fetch ${KVX_ALL_LIBS})
    target_link_libraries(net_auth_fetch PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
# The program as the tests of the mirror list run it: the same code, with the published list
# fetched from the address in KVX_MIRROR_LIST_URL (tests serve it on loopback).
add_executable(setup_loopback WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/net/loopback_mirror_list.cpp ${KVX_RESOURCE_FILES})
set_target_properties(setup_loopback PROPERTIES OUTPUT_NAME setup-loopback-x86_64
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
kvx_link_whole(setup_loopback ${KVX_ALL_LIBS})
target_link_libraries(setup_loopback PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
# The download-worker benchmark's helper runs the worker itself, with the program's strings.
if(TARGET bench_download_worker)
    target_sources(bench_download_worker PRIVATE ${KVX_RESOURCE_FILES})
    kvx_link_whole(bench_download_worker kvx_net kvx_catalogue kvx_streams kvx_core kvx_options)
    target_link_libraries(bench_download_worker PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
# The download road's harness carries the wizard's code and its dialogs.
if(TARGET download_harness)
    target_sources(download_harness PRIVATE ${KVX_RESOURCE_FILES})
    kvx_link_whole(download_harness ${KVX_ALL_LIBS})
    target_link_libraries(download_harness PRIVATE ${KVX_SYSTEM_LIBS} ${KVX_STATIC_LINK})
endif()
