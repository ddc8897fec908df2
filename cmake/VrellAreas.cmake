# The application's folders ("areas") are one static library each, stacked in
# layers. An area names the areas it uses; the build then links them and
# refuses, before compiling, any file of the area that includes a header of
# an area it does not use, a folder another area keeps internal, or a system
# library that only Platform may reach. Areas are defined bottom-up, and an
# area may only use areas defined before it, so the folders cannot form a
# cycle.

# Headers of system libraries that only the Platform area includes, and the
# module-prefixed Qt includes that would slip past the module each area links.
set(VRELL_PLATFORM_ONLY_HEADERS
    "^(X11|xcb|xkbcommon|pulse|atspi|glib|gio|gobject|dbus|libecal|libedataserver|qt6keychain)/"
    "^(glib|glib-object|gio|keychain|wayland-client)\\.h$"
    "^Qt(Widgets|Gui|Svg|Multimedia|DBus|Network)/")

set(VRELL_AREA_ROOT ${CMAKE_CURRENT_LIST_DIR}/../VelmoraDictation)
cmake_path(NORMAL_PATH VRELL_AREA_ROOT)
set_property(GLOBAL PROPERTY VRELL_AREAS "")

# vrell_area_target(<out-var> <folder>): the library target of an area folder
# such as "UI/Brand" (VelmoraUIBrand).
function(vrell_area_target out folder)
    string(REPLACE "/" "" name "${folder}")
    set(${out} Velmora${name} PARENT_SCOPE)
endfunction()

# vrell_add_area(SOURCES <file>... [USES <area>...] [INTERNAL <subfolder>...]
#                [PUBLIC <target>...] [PRIVATE <target>...] [PLATFORM])
# Called from the area folder's own CMakeLists.txt. INTERNAL subfolders hold
# headers no other area may include; PLATFORM lets the area include system
# library headers.
function(vrell_add_area)
    cmake_parse_arguments(PARSE_ARGV 0 AREA "PLATFORM" "" "SOURCES;USES;INTERNAL;PUBLIC;PRIVATE")
    file(RELATIVE_PATH folder ${VRELL_AREA_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    vrell_area_target(target "${folder}")

    get_property(known GLOBAL PROPERTY VRELL_AREAS)
    set(used_targets)
    foreach(used IN LISTS AREA_USES)
        if(NOT used IN_LIST known)
            message(FATAL_ERROR "${folder} uses ${used}, which is not an area defined before it: "
                                "areas may only use the layers below them")
        endif()
        vrell_area_target(used_target "${used}")
        list(APPEND used_targets ${used_target})
    endforeach()

    add_library(${target} STATIC ${AREA_SOURCES})
    target_include_directories(${target} PUBLIC ${VRELL_AREA_ROOT})
    target_link_libraries(${target} PUBLIC VrellFoundation ${used_targets} ${AREA_PUBLIC} PRIVATE ${AREA_PRIVATE})

    set(internal)
    foreach(subfolder IN LISTS AREA_INTERNAL)
        list(APPEND internal "${folder}/${subfolder}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VRELL_AREAS "${folder}")
    set_property(GLOBAL APPEND PROPERTY VRELL_INTERNAL_FOLDERS ${internal})
    get_property(internal_folders GLOBAL PROPERTY VRELL_INTERNAL_FOLDERS)

    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(forbidden)
    if(NOT AREA_PLATFORM)
        set(forbidden ${VRELL_PLATFORM_ONLY_HEADERS})
    endif()
    set(rules ${CMAKE_CURRENT_BINARY_DIR}/${target}-includes.cmake)
    # Every area, including those defined later, so that an include of a
    # higher layer is recognised as an area and refused.
    file(GENERATE OUTPUT ${rules} CONTENT "set(AREA \"${folder}\")
set(ALLOWED \"${folder};${AREA_USES}\")
set(ALL_AREAS \"$<TARGET_PROPERTY:${target},VRELL_ALL_AREAS>\")
set(INTERNAL_FOLDERS \"${internal_folders}\")
set(OWN_INTERNAL \"${internal}\")
set(FORBIDDEN_SYSTEM_HEADERS [==[${forbidden}]==])
set(FILES \"${files}\")
")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}-includes.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DRULES=${rules} -P ${VRELL_CMAKE_DIR}/CheckAreaIncludes.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${files} ${rules} ${VRELL_CMAKE_DIR}/CheckAreaIncludes.cmake
        COMMENT "Checking the includes of ${folder}"
        VERBATIM)
    add_custom_target(${target}-includes DEPENDS ${stamp})
    add_dependencies(${target} ${target}-includes)
endfunction()

# Called once every area is defined: tells each check the whole list.
function(vrell_finish_areas)
    get_property(areas GLOBAL PROPERTY VRELL_AREAS)
    foreach(folder IN LISTS areas)
        vrell_area_target(target "${folder}")
        set_property(TARGET ${target} PROPERTY VRELL_ALL_AREAS "${areas}")
    endforeach()
endfunction()
