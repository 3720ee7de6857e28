/*
** flagpeer_edge_int.h: helpers shared by the two halves of the handshake
** module (flag files, data files); not for the programs.
*/
#ifndef FLAGPEER_EDGE_INT_H
#define FLAGPEER_EDGE_INT_H

#include <cstdio>

/* Closes f, written as the kind ("flag", "rigid", "modal", "nodal") file
** name.  Returns 0, or reports the system's reason and returns -1 when
** the text did not all reach the file. */
int close_written(std::FILE *f, const char *kind, const char *name);

/* Copies data file name to standard error, each line after ">> tag:".
** A file that cannot be opened ends the process with status 1, with the
** kind ("rigid", "modal", "nodal") in the message. */
void show_data(const char *name, const char *tag, const char *kind);

#endif
