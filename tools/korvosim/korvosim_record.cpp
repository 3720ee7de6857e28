/*
** korvosim_record.cpp: writing the stand-in solver's record (see the header
** for the format).  Lines are flushed one by one, so that a test reading the
** record of a peer that was killed still sees everything that arrived.
*/
#include "korvosim_record.h"

namespace korvosim {

void Record::negotiation(uint32_t flags, uint32_t count, const char *answer)
{
    if (!out_)
        return;
    std::fprintf(out_, "negotiation flags 0x%lx count %lu answer %s\n", static_cast<unsigned long>(flags),
                 static_cast<unsigned long>(count), answer);
    std::fflush(out_);
}

void Record::begin(unsigned step, unsigned iter, const char *cmd)
{
    if (!out_)
        return;
    std::fprintf(out_, "step %u iter %u cmd %s\n", step, iter, cmd);
    std::fflush(out_);
}

void Record::values(const char *item, unsigned index, const double *v, int n)
{
    if (!out_)
        return;
    std::fprintf(out_, "%s %u", item, index);
    for (int i = 0; i < n; ++i)
        std::fprintf(out_, " %.17g", v[i]);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void Record::label(const char *item, unsigned index, uint32_t label)
{
    if (!out_)
        return;
    std::fprintf(out_, "%s %u %lu\n", item, index, static_cast<unsigned long>(label));
    std::fflush(out_);
}

void Record::end(const char *reason)
{
    if (!out_)
        return;
    std::fprintf(out_, "end %s\n", reason);
    std::fflush(out_);
}

} // namespace korvosim
