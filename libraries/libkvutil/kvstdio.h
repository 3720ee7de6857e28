/*
** kvstdio.h: standard streams that stay where they belong.
**
** A program started with standard input, output or error closed finds
** descriptor 0, 1 or 2 free, and the next file or socket it opens lands on
** it: the lines it prints then go into that file, or into the coupling's
** protocol stream, where the solver takes them for commands.  Every program
** of the kit calls kvstdio_guard first thing in main, before it opens
** anything, so that a closed standard stream is the null device instead.
*/
#ifndef KVSTDIO_H
#define KVSTDIO_H

/*
** Opens the null device on each of descriptors 0, 1 and 2 that is not
** open (input for 0, output for 1 and 2); open ones are left as they are.
** On Windows, where a file or socket never takes the place of a standard
** stream, a stream without a handle behind it is reopened on "NUL" so that
** it behaves like a POSIX one here.  Returns 0, or -1 when the null device
** could not be opened (nothing can be reported then: the stream that would
** carry the report may be the closed one).
*/
int kvstdio_guard(void);

#endif
