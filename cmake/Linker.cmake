# The linker: lld where it is installed. A cold build links some 165
# programs (the test and benchmark programs, the fuzz replays, the tools),
# most of them from the same large static libraries; lld links each in a
# fifth to a third of the processor time of the default linker (TovikSynth
# 0.4 s against 1.5 to 2.3 s), some 160 s of a cold build.
# QUORVANE_LLD=OFF links with the compiler's default linker.
option(QUORVANE_LLD "Link with lld when it is installed" ON)
find_program(QUORVANE_LLD_PROGRAM ld.lld)
if(QUORVANE_LLD AND QUORVANE_LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()
