# debian-flags.cmake - the compiler and linker flags of a Debian package build,
# for `make package` (cmake -DGVX_DEBIAN_FLAGS=ON).
#
# dpkg-buildflags gives the distribution's flags with every hardening feature
# (PIE, the stack protector, fortified functions, read-only relocations
# and immediate binding) and a prefix map that writes the source directory as ".".
# The build directory gets a map of its own, so the executable carries no path
# of the machine it was built on and a build anywhere gives the same bytes.
# Flags handed over in the environment come after Debian's, so they still win.
option(GVX_DEBIAN_FLAGS "Build with Debian's hardening flags from dpkg-buildflags" OFF)
if(NOT GVX_DEBIAN_FLAGS)
  return()
endif()

find_program(GVX_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT GVX_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags (dpkg-dev) is missing: the build keeps its own flags")
  return()
endif()

function(gvx_debian_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${GVX_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

gvx_debian_flags(CXXFLAGS GVX_DEBIAN_CXXFLAGS)
gvx_debian_flags(CPPFLAGS GVX_DEBIAN_CPPFLAGS)
gvx_debian_flags(LDFLAGS GVX_DEBIAN_LDFLAGS)
set(CMAKE_CXX_FLAGS "${GVX_DEBIAN_CXXFLAGS} ${GVX_DEBIAN_CPPFLAGS} -ffile-prefix-map=${CMAKE_BINARY_DIR}=build ${CMAKE_CXX_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS "${GVX_DEBIAN_LDFLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
