# The input stream, the statement tokenizer with the keyword tables, and the
# expression lexer.
korvo_add_test(il_input_tests SOURCES test_input.cpp LIBS korvo::il_support)
korvo_add_test(il_lowparser_tests SOURCES test_lowparser.cpp LIBS korvo::il_support)
korvo_add_test(il_lexer_tests SOURCES test_lexer.cpp LIBS korvo::il_support)
