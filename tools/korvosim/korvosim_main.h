/*
** korvosim_main.h: the transports of the stand-in solver, as the program's
** front end sees them.  Each transport's entry parses argv (argv[0] is the
** transport's name) and returns the process exit status.
*/
#ifndef KORVOSIM_MAIN_H
#define KORVOSIM_MAIN_H

namespace korvosim {

struct Transport {
    const char *name;                   /* first argument that selects it */
    int (*main)(int argc, char **argv); /* its command line */
};

/* The built-in transports, ended by an entry with a null name. */
const Transport *transports();

int tcp_main(int argc, char **argv);  /* korvosim_tcp*.cpp */
int flag_main(int argc, char **argv); /* korvosim_flag*.cpp */
int file_main(int argc, char **argv); /* korvosim_file*.cpp */

} // namespace korvosim

#endif
