/*
** kvc_words.cpp: a negotiation request in words (kvc_words.h).
*/
#include "kvc_words.h"

#include "kvc.h"

#include <cstdio>

namespace {

/* The orientation in words. */
const char *rot_words(unsigned code)
{
    switch (code) {
    case KVC_ROT_MAT:
        return "orientation matrix";
    case KVC_ROT_THETA:
        return "rotation vector";
    case KVC_ROT_EULER_123:
        return "Euler angles 1-2-3";
    default:
        return "no orientation";
    }
}

} // namespace

std::string kvc_request_words(unsigned flags, unsigned long count)
{
    // Modal requests count modes and leave out the nodes' orientation; the singular is used for a
    // count of 1 only, so 0 reads "0 nodes".
    const bool modal = (flags & KVC_MODAL_NODAL_MASK) == KVC_MODAL;
    std::string s = std::to_string(count) +
                    (modal ? (count == 1 ? " mode" : " modes") : (count == 1 ? " node" : " nodes"));
    const unsigned rot = flags & KVC_ROT_MASK;
    // The shift brings the reference node's code onto the scale of the nodes' code, so the two
    // compare directly and rot_words() serves both.
    const unsigned ref_rot = (flags & KVC_REF_NODE_ROT_MASK) >> 4;
    if (flags & KVC_REF_NODE) {
        s += ", reference node";
        if (modal || ref_rot != rot)
            s += std::string(" with ") + rot_words(ref_rot);
    }
    if (!modal)
        s += std::string(", ") + rot_words(rot);
    if (flags & KVC_LABELS)
        s += ", labels";
    if (flags & KVC_ACCELS)
        s += ", accelerations";
    char word[32];
    // The longest text is 14 characters, 8 hex digits and a parenthesis, 24 bytes with the
    // terminator, so word never cuts it.
    std::snprintf(word, sizeof word, " (flag word 0x%x)", flags);
    return s + word;
}
