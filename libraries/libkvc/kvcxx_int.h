/*
** kvcxx_int.h: the checks shared by the object interface's sources.
**
** KVCXX_REQUIRE reports a broken precondition the way the C library's
** assert() does, "kvcxx.cpp:<line>: <function>: Assertion `<condition>'
** failed." on standard error, then aborts.  The module's name stands where
** assert() puts the file's: the module spans several files, and callers
** see one module.  It is our own macro rather than assert() because these
** checks are part of the interface: they must stay in release builds, where
** NDEBUG would remove assert().  KVCXX_RANGE aborts without a message, for
** indices out of range.
*/
#ifndef KVC_KVCXX_INT_H
#define KVC_KVCXX_INT_H

#if !defined(__GNUC__) && defined(_MSC_VER)
#define __PRETTY_FUNCTION__ __FUNCSIG__
#endif

/* Writes the assertion line for cond at line of the module in func, then
** aborts. */
[[noreturn]] void kvcxx_assert_fail(const char *cond, unsigned line, const char *func);
/* Aborts the program without a message. */
[[noreturn]] void kvcxx_range_fail();

#define KVCXX_REQUIRE(cond) ((cond) ? (void)0 : kvcxx_assert_fail(#cond, __LINE__, __PRETTY_FUNCTION__))
/* Inside a member of KVCBase or its classes: status READY. */
#define KVCXX_REQUIRE_READY() KVCXX_REQUIRE(GetStatus() == READY)
#define KVCXX_RANGE(cond) ((cond) ? (void)0 : kvcxx_range_fail())

#endif /* KVC_KVCXX_INT_H */
