/* input.h: a header of the consuming code's own whose name the kit's headers
** must not take (C, unlike the kit's input language). */
#ifndef OWN_INPUT_H
#define OWN_INPUT_H
#define OWN_INPUT 13
#endif
