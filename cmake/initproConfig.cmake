# find_package(initpro) gives initpro::initpro, the shared library, and
# initpro::initpro_static, the static one; both bring the include folder of
# initpro.h with them.
include(${CMAKE_CURRENT_LIST_DIR}/initproTargets.cmake)
