# Builds one Qt Test program from NAME.cpp in the calling folder, linked to the given
# libraries, and registers each of its test functions as its own CTest entry (read from the
# test class's "    void name();" slot declarations; helpers are free functions, so every such
# declaration is a slot).
function(vimo_add_qt_test name)
    add_executable(${name} ${name}.cpp)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${ARGN} vimo_test_support Qt6::Test vimo_warnings)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} declarations REGEX "^    void [A-Za-z0-9_]+\\(\\);$")
    # A test class may define its slots in place instead of declaring them.
    if(NOT declarations)
        file(STRINGS ${source} declarations REGEX "^    void [A-Za-z0-9_]+\\(\\) {$")
    endif()
    if(NOT declarations)
        message(FATAL_ERROR "${name}: no test functions found in ${source}")
    endif()
    foreach(declaration IN LISTS declarations)
        string(REGEX REPLACE "^    void ([A-Za-z0-9_]+)\\(\\)( {|;)$" "\\1" function "${declaration}")
        if(function MATCHES "_data$|^init$|^cleanup$|^initTestCase$|^cleanupTestCase$")
            continue()
        endif()
        add_test(NAME ${name}.${function} COMMAND ${name} ${function})
        set_tests_properties(${name}.${function} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
endfunction()
