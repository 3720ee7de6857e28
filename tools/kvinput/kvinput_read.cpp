/*
** kvinput_read.cpp: how kvinput reads one input (see kvinput_read.h): the
** parser of one file, whose line data name it, and the listing of each
** statement as a program would receive it.
*/
#include "kvinput_read.h"

#include <iostream>
#include <sstream>
#include <string>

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

protected:
    int FirstToken() override;

private:
    std::string name;           /* file name without directory */
    std::string dir;            /* its directory, empty when none was given */
    std::string head;           /* head of the current statement */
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

std::string FileParser::Argument()
{
    if (ParseWord() == 0) {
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

/* Lists the statements of one input; the parser reports errors with its
** line data while it still exists. */
Outcome read_input(MathParser &mp, std::istream &strm, const std::string &path)
{
    InputStream in(strm);
    FileParser hp(mp, in, path);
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
            if (hp.Truncated()) {
                std::cout.flush();
                std::cerr << "kvinput: error at line " << hp.GetLineData()
                          << ": the input ends inside the statement \"" << hp.Head() << "\"" << std::endl;
                return FAILED;
            }
            std::cout << line << ";\n";
        }
    } catch (EndOfFile &) {
        return NEXT_FILE;
    } catch (NoErr &) {
        return STOP;
    } catch (std::exception &e) {
        std::cout.flush();
        std::cerr << "kvinput: error at line " << hp.GetLineData() << ": " << e.what() << std::endl;
        return FAILED;
    }
}

