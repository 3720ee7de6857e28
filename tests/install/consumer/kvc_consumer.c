/*
** kvc_consumer.c: a C program that uses the coupling client library the way
** an external code written in C would: it plays both ends of one loopback
** connection (a listener made with the socket helpers stands in for the
** solver), connects, and trades one command each way.  Built as C it shows
** that the library's headers are valid C and that it links from C; it is
** built both inside the kit's build and against an installed kit.  The
** listener is its own business: it includes the system's socket headers
** itself, as a code that makes sockets would.
** Exit status 0 when every step gave what it should, else 1 after a line
** on standard error naming the step.
*/
#ifdef __cplusplus
#error "this consumer must be compiled as C"
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <korvo/kvc.h>
#include <korvo/sock.h>

static int fail(const char *what)
{
    fprintf(stderr, "kvc consumer: %s\n", what);
    return 1;
}

int main(void)
{
    char msg[KVC_ERRMSG_SIZE];
    struct sockaddr_in addr;
    socklen_t len = (socklen_t)sizeof addr;
    kvc_socket_t listener = KVC_INVALID_SOCKET;
    kvc_t client;
    kvc_t solver;
    uint8_t got;
    int ok;

    kvc_winsock_err_string(10061, msg);
    if (strcmp(msg, "Connection refused") != 0)
        return fail("wrong text for a refused connection");
    if (strcmp(kvc_cmd2str(ES_REGULAR_DATA_AND_GOTO_NEXT_STEP), "REGULAR_DATA_AND_GOTO_NEXT_STEP") != 0)
        return fail("wrong command name");

    /* The solver's side: bound to an ephemeral loopback port. */
    memset(&addr, 0, sizeof addr);
    if (korvo_make_inet_socket(&listener, &addr, "127.0.0.1", 0, 1, NULL) != 0)
        return fail("cannot make the listening socket");
    if (listen((int)listener, 1) != 0 || getsockname((int)listener, (struct sockaddr *)&addr, &len) != 0)
        return fail("cannot listen");

    memset(&client, 0, sizeof client);
    client.timeout = 0;
    if (kvc_inet_init(&client, "127.0.0.1", ntohs(addr.sin_port)) != 0)
        return fail("cannot connect");
    if (!(client.sock_flags & KVC_SF_VALID))
        return fail("connection not marked valid");

    memset(&solver, 0, sizeof solver);
    solver.sock = (kvc_socket_t)accept((int)listener, NULL, NULL);
    if (solver.sock == KVC_INVALID_SOCKET)
        return fail("cannot accept");

    solver.cmd = ES_NEGOTIATION;
    ok = kvc_put_cmd(&solver) == 0 && kvc_get_cmd(&client) == 0 && client.cmd == ES_NEGOTIATION;
    if (!ok)
        return fail("command from the solver lost");
    got = client.cmd;
    client.cmd = ES_OK;
    ok = kvc_put_cmd(&client) == 0 && kvc_get_cmd(&solver) == 0 && solver.cmd == ES_OK;
    if (!ok)
        return fail("command to the solver lost");
    printf("kvc consumer: %s then %s\n", kvc_cmd2str(got), kvc_cmd2str(solver.cmd));

    close((int)solver.sock);
    close((int)listener);
    kvc_destroy(&client);
    if (client.sock != KVC_INVALID_SOCKET)
        return fail("destroy left the socket");
    return 0;
}
