/*
** case_name.h: the names of the cases of parameterised tests.
**
** GoogleTest takes only letters, digits and '_' in the name a suite's
** generator gives a case, and ends the test program when it lists two cases
** of one suite under the same name (so a build that discovers its tests
** fails there).  Suites name each case after what it is about: its own
** name field, or the options it runs with; case_name makes such a text a
** valid name that still reads as the text did.
*/
#ifndef KORVO_TEST_CASE_NAME_H
#define KORVO_TEST_CASE_NAME_H

#include <string>

namespace korvo_test {

/* text with every run of characters other than ASCII letters and digits
** made one '_', and none left at either end ("-r -c random:3" gives
** "r_c_random_3"); "none" for a text without a letter or digit. */
std::string case_name(const std::string &text);

} // namespace korvo_test

#endif
