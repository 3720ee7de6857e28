/*
** kvc_int.h: pieces shared by the library's own modules; not installed.
*/
#ifndef KVC_INT_H
#define KVC_INT_H

#include "kvc.h"
#include "kvc_print.h"
#include "wsa.h"

/* Puts the socket in blocking mode; a failure is reported with the words
** "ioctlsocket set <what> failed ..." and tolerated. */
void kvc_set_blocking(kvc_t *kvc, const char *what);

/* Client role of the negotiation for a coupling of the given flag word and
** node or mode count (the count check is the caller's); 0 on ES_OK. */
int kvc_negotiate_request(kvc_t *kvc, uint32_t flags, uint32_t count);

/* Server role: takes ES_NEGOTIATION and the request (flag word, count). */
int kvc_negotiate_receive(kvc_t *kvc, uint32_t req[2]);

/* Server role: sends ES_OK when match is nonzero, else ES_ABORT; 0. */
int kvc_negotiate_answer(kvc_t *kvc, int match);

/* Receives the command that opens a kinematics transfer, traced as "cmd
** from peer" when verbose.  1: the kinematics blocks follow; 0: it was
** ES_GOTO_NEXT_STEP, no blocks follow and the buffers keep their values;
** -1: the receive failed or the solver sent ES_ABORT ("got ABORT from
** peer" on standard output). */
int kvc_motion_cmd(kvc_t *kvc);

/* The command of a load transfer, from last and data_and_next. */
uint8_t kvc_forces_cmd(const kvc_t *kvc, int last);

#endif
