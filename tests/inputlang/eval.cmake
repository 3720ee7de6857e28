# The evaluator: grammar and entry points, the built-in functions, plug-ins
# and namespaces.
korvo_add_test(il_eval_tests SOURCES test_eval.cpp test_eval_entry.cpp LIBS korvo::il_support)
korvo_add_test(il_funcs_tests SOURCES test_funcs.cpp LIBS korvo::il_support)
korvo_add_test(il_plugin_tests SOURCES test_plugin.cpp LIBS korvo::il_support)
korvo_add_test(il_namespace_tests SOURCES test_namespace.cpp LIBS korvo::il_support)
