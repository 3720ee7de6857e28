/*
** il_support.cpp: the shared parser, texts and console capture of the
** input-language tests.
*/
#include "il_support.h"

#include "verbosity.h"

#include <iostream>

// nameText and tokenValue keep their old contents, so a test that depends on them has to set them
// itself.
void MathParserTestAccess::Reset(MathParser &mp, InputStream *in)
{
    mp.in = in;
    mp.pendingTokens.clear();
    mp.currToken = MathParser::TokUnknown;
}

InputStream *MathParserTestAccess::Stream(const MathParser &mp)
{
    return mp.in;
}

const std::string &MathParserTestAccess::NameText(const MathParser &mp)
{
    return mp.nameText;
}

void MathParserTestAccess::SetNameText(MathParser &mp, const std::string &s)
{
    mp.nameText = s;
}

const TypedValue &MathParserTestAccess::TokenValue(const MathParser &mp)
{
    return mp.tokenValue;
}

MathParser::Token MathParserTestAccess::CurrToken(const MathParser &mp)
{
    return mp.currToken;
}

namespace il {

Table &table()
{
    static Table t(true);
    return t;
}

MathParser &parser()
{
    // Calling table() here completes the table before the parser, so at exit the parser is
    // destroyed first and never outlives its table.
    static MathParser mp(table());
    return mp;
}

Text::Text(const std::string &text) : strm(text), input(strm) {}

InputStream &Text::in()
{
    return input;
}

std::string Text::rest()
{
    std::string s;
    while (true) {
        char c = input.get();
        // The end is known only after a read has failed, so the character from that read is
        // dropped.
        if (input.eof())
            break;
        s += c;
    }
    return s;
}

Capture::Capture()
    : oldOut(std::cout.rdbuf(outText.rdbuf())), oldErr(std::cerr.rdbuf(errText.rdbuf())), oldSilent(fSilent),
      oldPedantic(fPedantic)
{}

// The old buffers go back before outText and errText are destroyed; otherwise std::cout and
// std::cerr would keep pointing at dead buffers. Nested captures must end in reverse order.
Capture::~Capture()
{
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    fSilent = oldSilent;
    fPedantic = oldPedantic;
}

std::string Capture::out() const
{
    return outText.str();
}

std::string Capture::err() const
{
    return errText.str();
}

std::string forever(const std::string &text, const char *sep)
{
    Text t(text);
    std::ostringstream out;
    parser().GetForever(t.in(), out, sep);
    return out.str();
}

} // namespace il
