add_library(korvel_warnings INTERFACE)
target_compile_options(korvel_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(WIN32)
  # One self-contained exe: no libstdc++/libgcc/winpthread DLLs beside it.
  target_link_options(korvel_warnings INTERFACE -static -static-libgcc -static-libstdc++)
endif()
