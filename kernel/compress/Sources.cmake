# The block compression modules, part of both builds of the kernel core.
list(APPEND KCORE_SOURCES
  compress/comp1x3.cpp
  compress/comp2x3.cpp
  compress/comp8x7.cpp)
