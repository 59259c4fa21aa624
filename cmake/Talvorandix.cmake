# tx_library(NAME [FILES stem...] [EXCEPT stem...]) makes the static library of one
# source folder from every .cpp and .h in it and in its linux/ subfolder; the folder's
# CMakeLists adds the links. A folder that holds two libraries names the files of one
# with FILES and leaves them out of the other with EXCEPT; a stem is a path relative to
# the folder without its extension ("trash linux/trash") and stands for its .h and .cpp.
function(tx_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FILES;EXCEPT")
    if(arg_FILES)
        set(sources)
        foreach(stem ${arg_FILES})
            file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.h)
            if(NOT found)
                message(FATAL_ERROR "tx_library(${name}): no ${stem}.cpp or ${stem}.h")
            endif()
            list(APPEND sources ${found})
        endforeach()
    else()
        file(GLOB sources CONFIGURE_DEPENDS
            ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
            ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.h)
        list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")   # an executable's own entry
        foreach(stem ${arg_EXCEPT})
            list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.h)
        endforeach()
    endif()
    if(NOT sources)
        # A folder whose code has not been written yet still makes a linkable library.
        file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp "")
        set(sources ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
    endif()
    add_library(${name} STATIC ${sources})
    # The automoc step's stamp does not change when a re-glob brings in a new header, so
    # a new Q_OBJECT class would go without its moc code in an existing build folder;
    # dropping the stamp at each configure makes automoc look at every header again.
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${TX_WARNINGS})
endfunction()

# tx_tests(LIBS...) turns every tst_*.cpp of the current folder into one QtTest
# executable registered with CTest under the folder's name, linked with LIBS and the
# shared test support library. Each runs under tx_testreaper, which ends whatever the
# test left running when it ends. A test named tst_x11_*.cpp is labelled "x11" and runs
# alone on the shared Xvfb display: key grabs and clipboard owners are display-wide.
function(tx_tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    foreach(src ${tests})
        get_filename_component(stem ${src} NAME_WE)
        set(target ${folder}_${stem})
        add_executable(${target} ${src})
        target_link_libraries(${target} PRIVATE ${ARGN} tx_testsupport Qt6::Test)
        target_compile_options(${target} PRIVATE ${TX_WARNINGS})
        add_dependencies(${target} tx_testreaper)
        add_test(NAME ${folder}.${stem} COMMAND tx_testreaper $<TARGET_FILE:${target}>)
        set_property(GLOBAL APPEND PROPERTY TX_TESTS_${folder} ${target})
        set_tests_properties(${folder}.${stem} PROPERTIES TIMEOUT 300)
        if(stem MATCHES "^tst_x11_")
            set_tests_properties(${folder}.${stem} PROPERTIES LABELS x11 RESOURCE_LOCK xdisplay)
        endif()
    endforeach()
endfunction()
