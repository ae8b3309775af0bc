# Compiler cache and linker: ccache and mold when they are installed.
find_program(RUX_CCACHE ccache)
if(RUX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${RUX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${RUX_CCACHE})
endif()

find_program(RUX_MOLD mold)
if(RUX_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
