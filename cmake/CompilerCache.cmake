# ccache as the compiler launcher, set up so that every checkout of the
# repository shares one cache: a second folder, or CI's fresh clone after a
# local build, finds the objects the first one compiled.
#
# - CCACHE_BASEDIR is the source root: ccache rewrites the absolute paths
#   below it on a compile line (sources, include folders, the generated
#   headers in the build folder) into paths relative to the build folder,
#   which are the same in every checkout whose build folder sits at the same
#   place below its root (`build`, as the Makefile has it).
# - CCACHE_NOHASHDIR: the build folder's own path is not part of the key
#   (with debug information it otherwise is).
# - CCACHE_SLOPPINESS: precompiled headers can be cached (pch_defines,
#   time_macros), and freshly written headers (a new clone, generated
#   messages) do not turn the direct lookup off (include_file_mtime/ctime).
#
# The variables are set on the launcher's own command line, so a plain
# `ninja -C build` shares the cache as `make` does; QUORVANE_CCACHE=OFF
# builds without it. Nothing on a compile line may name this checkout: paths
# the tests need come from quorvane_test_build_paths (cmake/BuildPaths.cmake).
option(QUORVANE_CCACHE "Compile through ccache when it is installed" ON)
find_program(CCACHE_PROGRAM ccache)
find_program(QUORVANE_ENV_PROGRAM env)
if(QUORVANE_CCACHE AND CCACHE_PROGRAM AND QUORVANE_ENV_PROGRAM)
  set(quorvane_ccache_launcher ${QUORVANE_ENV_PROGRAM}
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${quorvane_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${quorvane_ccache_launcher})
endif()

# pkg-config's "-isystem <dir>" flags (libzmq's, for one) reach a compile
# line as an include folder on the first configure and as a compile option
# on every later one, so a checkout configured twice compiled the objects
# of every target that links them to other keys than a fresh clone. At the
# end of the configure they are made include folders of their imported
# targets, the same at every configure.
function(quorvane_stable_pkg_config_targets)
  set(directories ${CMAKE_SOURCE_DIR})
  set(targets)
  while(directories)
    list(POP_FRONT directories directory)
    get_property(imported DIRECTORY ${directory} PROPERTY IMPORTED_TARGETS)
    list(APPEND targets ${imported})
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
  endwhile()
  foreach(target IN LISTS targets)
    if(NOT target MATCHES "^PkgConfig::")
      continue()
    endif()
    get_target_property(options ${target} INTERFACE_COMPILE_OPTIONS)
    if(NOT options)
      continue()
    endif()
    set(kept)
    set(folders)
    set(next_is_folder FALSE)
    foreach(option IN LISTS options)
      if(next_is_folder)
        list(APPEND folders ${option})
        set(next_is_folder FALSE)
      elseif(option STREQUAL "-isystem")
        set(next_is_folder TRUE)
      else()
        list(APPEND kept ${option})
      endif()
    endforeach()
    if(folders)
      set_property(TARGET ${target} PROPERTY INTERFACE_COMPILE_OPTIONS ${kept})
      set_property(TARGET ${target} APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${folders})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvane_stable_pkg_config_targets)
