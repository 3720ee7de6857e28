# Tests of the error classes, the verbosity switches, typed values and the
# symbol table.
korvo_add_test(inputlang_except_tests SOURCES test_except.cpp LIBS korvo::il_support)
korvo_add_test(inputlang_value_tests SOURCES test_value.cpp test_value_ops.cpp LIBS korvo::il_support)
korvo_add_test(inputlang_table_tests SOURCES test_table.cpp LIBS korvo::il_support)
