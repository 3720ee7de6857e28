/*
** kvexit.h: how the kit's command-line readers end the process.
**
** A refused command line ends a program with status 1.  The option readers
** of the peers do so through kv_exit, which is plain std::exit.  A harness
** that runs an option reader many times in one process (the fuzz targets
** and their replay in the test suite) installs a hook that unwinds back to
** it instead, by throwing; no program installs one, so the programs behave
** exactly as with std::exit.  C++ only.
*/
#ifndef KVEXIT_H
#define KVEXIT_H

/* A hook takes the status and must not return (it throws or jumps). */
typedef void (*kv_exit_hook_t)(int status);

/* Runs the hook when one is installed, then (or else) std::exit(status). */
[[noreturn]] void kv_exit(int status);

/* Installs hook (null: none) and returns the one it replaces.  Not for
** programs: for harnesses that run an option reader in process. */
kv_exit_hook_t kv_set_exit_hook(kv_exit_hook_t hook);

#endif
