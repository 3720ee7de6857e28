# The object interface (kvcxx) over the coupling client library.  Its
# precondition checks are its own macro, not assert(), so they stay active
# in every build type.
add_library(kvcxx STATIC kvcxx.cpp kvcxx_nodal.cpp kvcxx_modal.cpp)
add_library(korvo::kvcxx ALIAS kvcxx)
target_link_libraries(kvcxx PUBLIC korvo::kvc)
target_include_directories(kvcxx PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/korvo>)
korvo_warnings(kvcxx)
set_target_properties(kvcxx PROPERTIES POSITION_INDEPENDENT_CODE ON)
install(TARGETS kvcxx EXPORT korvokitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES kvcxx.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvo)
