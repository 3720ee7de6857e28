# The TCP transport of korvosim: the solver's side of the coupling protocol,
# its kinematics models and its command line.
list(APPEND KORVOSIM_SOURCES
  korvosim_kin.cpp
  korvosim_dyn.cpp
  korvosim_tcp.cpp
  korvosim_tcp_accept.cpp
  korvosim_tcp_exchange.cpp
  korvosim_tcp_main.cpp
  korvosim_tcp_options.cpp
  korvosim_layout.cpp)
