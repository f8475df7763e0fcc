# libinitpro: the C API of src/lib/initpro.h as a shared and a static
# library, with a pkg-config file and a CMake package.
#
# The binary and the tests link initpro_core as it is; the libraries are
# built from a second compilation of the same sources, position-independent
# and with hidden visibility, so the binary's own code stays as it was. The
# shared library exports the C API alone (initpro.map). The static one is
# one relocatable object in which every other symbol is made local, so that
# a program that has a num_vars or an assign of its own still links with it.

get_target_property(INITPRO_CORE_DEFINITIONS initpro_core INTERFACE_COMPILE_DEFINITIONS)
get_target_property(INITPRO_CORE_INCLUDES initpro_core INTERFACE_INCLUDE_DIRECTORIES)
get_target_property(INITPRO_CORE_LIBRARIES initpro_core INTERFACE_LINK_LIBRARIES)

add_library(initpro_pic OBJECT ${INITPRO_LIB_SOURCES})
set_target_properties(initpro_pic PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(initpro_pic PUBLIC ${INITPRO_CORE_DEFINITIONS})
target_include_directories(initpro_pic PUBLIC ${INITPRO_CORE_INCLUDES})
target_link_libraries(initpro_pic PUBLIC ${INITPRO_CORE_LIBRARIES})

# What a program linked with the static library needs besides it, by name,
# for the pkg-config file and the CMake package alike.
set(INITPRO_STATIC_DEPENDENCIES z bz2 lzma zstd nettle)
if(INITPRO_ISAL AND ISAL_INCLUDE_DIR AND ISAL_LIBRARY)
  list(APPEND INITPRO_STATIC_DEPENDENCIES isal)
endif()
list(APPEND INITPRO_STATIC_DEPENDENCIES pthread stdc++ m)

set(INITPRO_API_HEADER ${CMAKE_SOURCE_DIR}/src/lib/initpro.h)
set(INITPRO_API_MAP ${CMAKE_SOURCE_DIR}/src/lib/initpro.map)

add_library(initpro_shared SHARED)
target_link_libraries(initpro_shared PRIVATE initpro_pic)
target_link_options(initpro_shared PRIVATE -Wl,--version-script=${INITPRO_API_MAP}
                    -Wl,--no-undefined)
set_target_properties(initpro_shared PROPERTIES
  OUTPUT_NAME initpro
  EXPORT_NAME initpro
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${INITPRO_API_MAP}
  PUBLIC_HEADER ${INITPRO_API_HEADER})
target_include_directories(initpro_shared INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/src/lib>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

set(INITPRO_STATIC_OBJECT ${CMAKE_CURRENT_BINARY_DIR}/initpro_static.o)
add_custom_command(OUTPUT ${INITPRO_STATIC_OBJECT}
  COMMAND ${CMAKE_LINKER} -r -o ${INITPRO_STATIC_OBJECT} $<TARGET_OBJECTS:initpro_pic>
  COMMAND ${CMAKE_OBJCOPY} --localize-hidden ${INITPRO_STATIC_OBJECT}
  DEPENDS initpro_pic $<TARGET_OBJECTS:initpro_pic>
  COMMAND_EXPAND_LISTS VERBATIM
  COMMENT "Joining the static library's objects, their inner symbols made local")
add_library(initpro_static STATIC ${INITPRO_STATIC_OBJECT})
set_source_files_properties(${INITPRO_STATIC_OBJECT} PROPERTIES EXTERNAL_OBJECT ON
                            GENERATED ON)
set_target_properties(initpro_static PROPERTIES
  OUTPUT_NAME initpro
  EXPORT_NAME initpro_static
  LINKER_LANGUAGE CXX)
target_include_directories(initpro_static INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/src/lib>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(initpro_static INTERFACE ${INITPRO_STATIC_DEPENDENCIES})

# The pkg-config file finds the prefix from where it lies, so that the tree
# can be installed under any prefix (make install PREFIX=...).
file(RELATIVE_PATH INITPRO_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig"
     "/prefix")
string(REGEX REPLACE "/$" "" INITPRO_PC_TO_PREFIX "${INITPRO_PC_TO_PREFIX}")
list(TRANSFORM INITPRO_STATIC_DEPENDENCIES PREPEND "-l" OUTPUT_VARIABLE INITPRO_PC_PRIVATE)
string(REPLACE ";" " " INITPRO_PC_PRIVATE "${INITPRO_PC_PRIVATE}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/initpro.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/initpro.pc @ONLY)

include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/initproConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
set(INITPRO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/initpro)

install(TARGETS initpro_shared initpro_static EXPORT initproTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT initproTargets NAMESPACE initpro:: DESTINATION ${INITPRO_CMAKE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/initproConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/initproConfigVersion.cmake
        DESTINATION ${INITPRO_CMAKE_DIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/initpro.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

add_custom_target(initpro_libraries DEPENDS initpro_shared initpro_static)
