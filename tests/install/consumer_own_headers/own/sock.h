/* sock.h: a header of the consuming code's own whose name the kit's headers
** must not take (C, unlike the kit's input language). */
#ifndef OWN_SOCK_H
#define OWN_SOCK_H
#define OWN_SOCK 11
#endif
