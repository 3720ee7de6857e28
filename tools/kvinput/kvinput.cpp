/*
** kvinput.cpp: kvinput, the checker of the solver's input files.
**
**     kvinput FILE...
**
** Reads each file in turn ("-" is standard input) through the high-level
** input parser with one evaluator and one symbol table for the whole run,
** so a variable that one file declares is known in the next.  The
** statements the library understands (remark, print symbol table, set,
** setenv, exit) are carried out by the library; every other statement is
** listed on standard output, one line each, in the form it was read:
**
**     head;
**     head: arg, arg, ...;
**
** The head is packed as programs match it (blanks removed, case kept).
** kvinput cannot know which arguments a program reads as keywords, so an
** argument that is a single word naming no variable is listed as that word
** (packed); every other argument is evaluated as an expression and listed
** in the value's printed form (an empty argument as nothing).  A
** statement's line is written once the whole statement has been read.
**
** The first error ends the run with status 1 after the library's own
** diagnostic and the line "kvinput: error at line <line data>: <message>"
** on standard error; the end of the last file, or an exit statement, ends
** it with status 0.
*/
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "kvstdio.h"
#include "parser.h"

static const char usage_text[] =
    "usage: kvinput FILE...\n"
    "\treads solver input files (\"-\": standard input) in order and lists\n"
    "\tevery statement with its arguments evaluated; remark, print symbol\n"
    "\ttable, set, setenv and exit are carried out instead; the first error\n"
    "\tends the run with status 1\n";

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

enum Outcome { NEXT_FILE, STOP, FAILED };

/* Lists the statements of one input; the parser reports errors with its
** line data while it still exists. */
static Outcome read_input(MathParser &mp, std::istream &strm, const std::string &path)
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

int main(int argc, char **argv)
{
    if (kvstdio_guard() != 0)
        return 1;
    if (argc < 2) {
        std::cerr << "kvinput: no input file\n" << usage_text;
        return 1;
    }
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << usage_text;
            return 0;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::cerr << "kvinput: unknown option " << a << "\n" << usage_text;
            return 1;
        }
    }

    Table table(true);
    MathParser mp(table);
    for (int i = 1; i < argc; i++) {
        std::string path = argv[i];
        Outcome o;
        if (path == "-") {
            o = read_input(mp, std::cin, "(stdin)");
        } else {
            errno = 0;
            std::ifstream f(path);
            if (!f) {
                int err = errno;
                std::cout.flush();
                std::cerr << "kvinput: cannot open " << path << ": "
                          << (err != 0 ? std::strerror(err) : "not readable") << std::endl;
                return 1;
            }
            o = read_input(mp, f, path);
        }
        if (o == FAILED)
            return 1;
        if (o == STOP)
            break;
    }
    std::cout.flush();
    return 0;
}
