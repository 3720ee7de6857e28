/*
** kvinput_read.cpp: how kvinput reads one input (see kvinput_read.h): the
** parser of one file, whose line data name it, the listing of each
** statement as a program would receive it, and the checks of what the
** parser reads otherwise than the file looks.
**
** The parser takes some texts for the end of the input where the file
** goes on: a block comment left open swallows the rest, a byte 0xFF at a
** statement boundary is the end, and a NUL byte cuts a head short (the
** word is a C string).  A carriage return alone ends no line for it, so a
** "#" comment in a file with such line ends runs on.  A program reading
** such a file ends in order with less than the file holds; kvinput, which
** exists to tell the user what a program reads, refuses each of them.
*/
#include "kvinput_read.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "kvinput_words.h"
#include "parser.h"

/* The parser of one input file: its line data name the file. */
class FileParser : public HighParser {
public:
    FileParser(MathParser &mp, InputStream &in, const std::string &path);
    ErrOut GetLineData() const override;
    /* The packed head of the statement just begun. */
    const std::string &Head() const { return head; }
    /* The next argument as kvinput lists it. */
    std::string Argument();
    /* The end of the input cut the last statement short. */
    bool Truncated() const { return CurrState == FILEEND; }
    /* The line data at line n of this input. */
    ErrOut LineData(unsigned n) const;
    /* The word the tokenizer read last (a head cut short by the end). */
    std::string LastWord() { return LowP.sGetWord(); }

protected:
    int FirstToken() override;

private:
    std::string name; /* file name without directory */
    std::string dir;  /* its directory, empty when none was given */
    std::string head; /* head of the current statement */
};

FileParser::FileParser(MathParser &mp, InputStream &in, const std::string &path) : HighParser(mp, in)
{
    std::string::size_type slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        name = path;
    } else {
        dir = path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

HighParser::ErrOut FileParser::GetLineData() const
{
    ErrOut e = HighParser::GetLineData();
    e.sFileName = name.c_str();
    e.sPathName = dir.empty() ? nullptr : dir.c_str();
    return e;
}

/* Called right after a head was read, while the tokenizer still holds it. */
int FileParser::FirstToken()
{
    head = LowP.sGetWord();
    return HighParser::FirstToken();
}

HighParser::ErrOut FileParser::LineData(unsigned n) const
{
    ErrOut e = GetLineData();
    e.iLineNumber = n;
    return e;
}

std::string FileParser::Argument()
{
    if (ParseWord() == 0) {
        /* A remark may stand between the word and its separator: skip it
        ** (IsStringWithDelims skips blanks and remarks and puts the next
        ** character back).  A word that is no keyword goes back in front of
        ** that character; the remark is gone, as blanks go. */
        IsStringWithDelims(DEFAULTDELIM);
        char c = In.get();
        bool at_sep = !In.eof() && (c == ',' || c == ';');
        if (!In.eof())
            In.putback(c);
        if (at_sep && MathP.GetSymbolTable().Get(sStringBuf) == nullptr) {
            std::string word(sStringBuf);
            NextToken("kvinput");
            return word;
        }
        PutbackWord();
    }
    if (!IsArg())
        return std::string();
    TypedValue v = GetValue(TypedValue());
    if (v.GetType() == TypedValue::VAR_UNKNOWN)
        return std::string();
    std::ostringstream text;
    text << v;
    return text.str();
}

/* The first byte of text that the parser reads otherwise than the file
** looks: a NUL, or a carriage return that no line feed follows.  Its
** offset, or npos; *line is the line it stands in (the one such a carriage
** return ends). */
static std::string::size_type misread_byte(const std::string &text, unsigned *line)
{
    *line = 1;
    for (std::string::size_type i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\0' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            return i;
        if (c == '\n')
            ++*line;
    }
    return std::string::npos;
}

/* The summary line of an error at line data where. */
static Outcome failed(const HighParser::ErrOut &where, const std::string &words)
{
    std::cout.flush();
    std::cerr << "kvinput: error at line " << where << ": " << words << std::endl;
    return FAILED;
}

/* Why the reading ended before the end of the file, or "" when it read the
** file to its end: a comment left open, or a byte 0xFF (in is then short of
** its end; with a comment it is at its end). */
static std::string short_end(InputStream &in)
{
    if (in.GetOpenCommentLine() != 0)
        return "input ends inside a comment that opens at line " + std::to_string(in.GetOpenCommentLine());
    if (!in.eof())
        return "the byte 0xFF, which the parser takes for the end of the input: the rest of the file is not read";
    return std::string();
}

/* Lists the statements of one input; the parser reports errors with its
** line data while it still exists.  The input is read whole first, so that
** its bytes can be checked before a statement is listed. */
Outcome read_input(MathParser &mp, std::istream &strm, const std::string &path)
{
    std::string text;
    errno = 0;
    try {
        text.assign(std::istreambuf_iterator<char>(strm), std::istreambuf_iterator<char>());
    } catch (std::exception &) {
        /* A file buffer reports a read error by throwing (a directory). */
        strm.setstate(std::ios_base::badbit);
    }
    if (strm.bad()) {
        int err = errno;
        std::cout.flush();
        std::cerr << "kvinput: cannot read " << path << ": " << (err != 0 ? std::strerror(err) : "read error")
                  << std::endl;
        return FAILED;
    }
    std::istringstream textStrm(text);
    InputStream in(textStrm);
    FileParser hp(mp, in, path);
    unsigned bad_line;
    std::string::size_type bad = misread_byte(text, &bad_line);
    if (bad != std::string::npos && text[bad] == '\0')
        return failed(hp.LineData(bad_line),
                      "a NUL byte, which no input file holds (a head or keyword would end there)");
    if (bad != std::string::npos)
        return failed(hp.LineData(bad_line), "a line ends in a carriage return alone: lines must end in LF or "
                                             "CR LF (a \"#\" comment runs on past a CR)");
    try {
        while (true) {
            hp.GetDescription();
            std::string line = hp.Head();
            const char *sep = ": ";
            while (hp.IsArg()) {
                std::string arg = hp.Argument();
                line += sep;
                line += arg;
                sep = ", ";
            }
            if (hp.Truncated())
                break;
            std::cout << line << ";\n";
        }
    } catch (EndOfFile &) {
        /* The end where a head is expected: the orderly end, unless a
        ** statement of the library was cut short before it. */
        if (!hp.Truncated()) {
            std::string why = short_end(in);
            return why.empty() ? NEXT_FILE : failed(hp.GetLineData(), why);
        }
    } catch (NoErr &) {
        return STOP;
    } catch (std::exception &e) {
        std::string why = short_end(in);
        if (why.empty() || in.GetOpenCommentLine() == 0)
            why = error_words(e, in.eof() ? hp.LastWord() : hp.Head(), in.eof());
        return failed(hp.GetLineData(), why);
    }
    /* A statement cut short by the end of the input. */
    std::string why = short_end(in);
    if (why.empty())
        why = "the input ends inside the statement \"" + hp.Head() + "\"";
    return failed(hp.GetLineData(), why);
}
