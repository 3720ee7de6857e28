# The object interface (kvcxx) over the coupling client library.  Its
# precondition checks are its own macro, not assert(), so they stay active
# in every build type.
korvo_library(kvcxx SOURCES kvcxx.cpp kvcxx_nodal.cpp kvcxx_modal.cpp HEADERS kvcxx.h COMPAT kvcxx.h)
target_link_libraries(kvcxx PUBLIC korvo::kvc)
