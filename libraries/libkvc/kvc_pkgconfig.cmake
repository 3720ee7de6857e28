# korvokit.pc, for codes built by a plain Makefile:
#   cc mycode.c $(pkg-config --cflags --libs korvokit)
# Everything but the prefix is filled in here; the prefix at install time,
# so that the file names the prefix the kit is installed into
# (cmake --install --prefix), not the one configured.
foreach(d LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${d}}")
    set(KORVO_PC_${d} "${CMAKE_INSTALL_${d}}")
  else()
    set(KORVO_PC_${d} "\${prefix}/${CMAKE_INSTALL_${d}}")
  endif()
endforeach()
set(KORVO_PC_PREFIX "@KORVO_PC_PREFIX@")
set(KORVO_PC_VERSION "${PROJECT_VERSION}")
set(KORVO_PC_LIBS "")
if(WIN32)
  set(KORVO_PC_LIBS " -lws2_32")
endif()
configure_file(korvokit.pc.in "${CMAKE_CURRENT_BINARY_DIR}/korvokit.pc.unprefixed" @ONLY)
install(CODE "
  file(READ \"${CMAKE_CURRENT_BINARY_DIR}/korvokit.pc.unprefixed\" _pc)
  string(REPLACE \"@KORVO_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" _pc \"\${_pc}\")
  file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/korvokit.pc\" \"\${_pc}\")
")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/korvokit.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
