/*
** pc_host.c: the flow solver's side of a plug-in: loads the shared object
** named on the command line and runs its coupling entry point.
**
**   pc_host PLUGIN PORT
**
** Exit status 0 when the plug-in coupled and the solver ended the run, else
** 1 after a line on standard error.
*/
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    void *lib;
    int (*couple)(const char *);
    int n;
    if (argc != 3) {
        fprintf(stderr, "pc host: usage: pc_host PLUGIN PORT\n");
        return 1;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "pc host: %s\n", dlerror());
        return 1;
    }
    *(void **)&couple = dlsym(lib, "pc_plugin_couple");
    if (couple == NULL) {
        fprintf(stderr, "pc host: no pc_plugin_couple in %s\n", argv[1]);
        return 1;
    }
    n = couple(argv[2]);
    dlclose(lib);
    if (n < 0) {
        fprintf(stderr, "pc host: the plug-in's coupling failed\n");
        return 1;
    }
    printf("pc host: %d iterations through the plug-in\n", n);
    return 0;
}
