# The high-level input parser, the statements the library reads itself,
# and the programs: kvinput end to end, and the input language that
# flagpeer_nodes carries and exports (and the other programs do not).
korvo_add_test(il_highparser_tests SOURCES test_highparser.cpp LIBS korvo::il_support)
korvo_add_test(il_desc_tests SOURCES test_desc.cpp LIBS korvo::il_support)
korvo_add_test(il_programs_tests SOURCES test_kvinput.cpp test_exports.cpp LIBS korvo::testsupport
  MEMCHECK KORVO_LAUNCHER)
# Building the test builds the programs it runs.
foreach(prog kvinput flagpeer_nodes flagpeer_modes filepeer_modes netpeer_nodes netpeer_modes)
  if(TARGET ${prog})
    add_dependencies(il_programs_tests ${prog})
  endif()
endforeach()
