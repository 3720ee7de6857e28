/*
** parser_desc.cpp: the statement registry and the five statements that the
** library itself understands (remark, print symbol table, set, setenv,
** exit).
**
** The registry maps a head, compared without regard to case, to the reader
** that consumes the rest of its statement.  It lives from the first
** HighParser's construction to the last one's destruction: a count of the
** parsers in existence decides when the built-in readers are made and when
** every reader, built-in or registered by the program, is deleted.  The map
** itself exists for the whole run, so a program may register a reader
** before its first parser; whatever is still registered when the process
** ends is deleted then.
*/
#include "parser_desc.h"
#include "parser_int.h"

#include <map>
#include <ostream>

DescRead::~DescRead() {}

namespace {

/* Less-than of the platform's case-insensitive comparison. */
struct ltstrcase {
    bool operator()(const std::string &a, const std::string &b) const
    {
        return korvo_strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

typedef std::map<std::string, DescRead *, ltstrcase> DescFuncMap;

/* The registry; owns its readers. */
struct Registry {
    DescFuncMap map;   /* head -> reader, owned */
    int desc_done = 0; /* the number of parsers in existence */

    void clear()
    {
        for (auto &d : map)
            delete d.second;
        map.clear();
    }
    ~Registry() { clear(); }
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

const DescWordSetType DescWordSet{};

bool DescWordSetType::IsWord(const std::string &s) const
{
    return registry().map.count(s) != 0;
}

bool SetDescData(const std::string &name, DescRead *rf)
{
    KORVO_PEDANTIC_COUT("registering description \"" << name << "\"" << std::endl);
    return registry().map.emplace(name, rf).second;
}

/* Registers a built-in reader; a program that took the name first keeps
** its own. */
static void set_builtin(const char *name, DescRead *rf)
{
    if (!SetDescData(name, rf))
        delete rf;
}

void InitDescData()
{
    Registry &r = registry();
    if (r.desc_done == 0) {
        set_builtin("remark", new RemarkDR);
        set_builtin("printsymboltable", new PrintSymbolTableDR);
        set_builtin("set", new SetDR);
        set_builtin("setenv", new SetEnvDR);
        set_builtin("exit", new ExitDR);
    }
    r.desc_done++;
}

void DestroyDescData()
{
    Registry &r = registry();
    if (r.desc_done == 0) {
        KORVO_CERR("DestroyDescData() called once too many" << std::endl);
        throw ErrGeneric(KORVO_EXCEPT_ARGS());
    }
    if (--r.desc_done == 0)
        r.clear();
}

/* registered statement: head ( ":" arguments | ) ";" */
bool ReadDescription(HighParser &HP, const std::string &desc)
{
    DescFuncMap &m = registry().map;
    DescFuncMap::const_iterator i = m.find(desc);
    if (i == m.end())
        return false;
    DescRead *reader = i->second;
    HP.GotDescription();
    if (!HP.IsArg() && !HP.IsDescription()) {
        KORVO_CERR("Parser error in ReadDescription(), colon or semicolon expected after description at line "
                   << HP.GetLineData() << std::endl);
        throw HighParser::ErrColonExpected(KORVO_EXCEPT_ARGS());
    }
    bool bRet = reader->Read(HP);
    if (HP.IsArg()) {
        KORVO_CERR("semicolon expected at line " << HP.GetLineData() << std::endl);
        throw HighParser::ErrSemicolonExpected(KORVO_EXCEPT_ARGS());
    }
    return bRet;
}

/* remark: [ value { "," value } ] ";"
** The arguments are evaluated whether or not they are printed. */
bool RemarkDR::Read(HighParser &HP)
{
    KORVO_COUT("line " << HP.GetLineData());
    char sep = ':';
    while (HP.IsArg()) {
        TypedValue v = HP.GetValue(TypedValue());
        KORVO_COUT(sep << ' ' << v);
        sep = ',';
    }
    KORVO_COUT(std::endl);
    return true;
}

static void print_table(HighParser &HP, const std::string &name, const Table &t)
{
    KORVO_COUT("namespace \"" << name << "\" symbol table at line " << HP.GetLineData() << ":" << std::endl
                              << t << std::endl);
}

/* print symbol table: [ "all" | name { "," name } ] ";" */
bool PrintSymbolTableDR::Read(HighParser &HP)
{
    MathParser &MP = HP.GetMathParser();
    if (!HP.IsArg()) {
        KORVO_COUT("math parser symbol table at line " << HP.GetLineData() << ":" << std::endl
                                                       << MP.GetSymbolTable() << std::endl);
        return true;
    }
    if (HP.IsKeyWord("all")) {
        for (const auto &ns : MP.GetNameSpaceMap()) {
            const Table *t = ns.second->GetTable();
            if (t != nullptr)
                print_table(HP, ns.second->sGetName(), *t);
        }
        return true;
    }
    while (HP.IsArg()) {
        const char *s = HP.GetString(HighParser::NONE);
        if (s == nullptr)
            break;
        /* Taken as written up to the separator, blanks before it included. */
        std::string name(s);
        MathParser::NameSpace *ns = MP.GetNameSpace(name);
        if (ns == nullptr) {
            KORVO_CERR("PrintSymbolTableDR::Read(): warning, unable to find namespace \""
                       << name << "\" at line " << HP.GetLineData() << std::endl);
        } else if (ns->GetTable() == nullptr) {
            KORVO_CERR("PrintSymbolTableDR::Read(): warning, namespace \"" << name << "\" has no symbol table at line "
                                                                           << HP.GetLineData() << std::endl);
        } else {
            print_table(HP, name, *ns->GetTable());
        }
    }
    return true;
}

/* set: expression ";" */
bool SetDR::Read(HighParser &HP)
{
    if (!HP.IsArg()) {
        KORVO_CERR("Parser error in SetDR::Read(), arg expected at line " << HP.GetLineData() << std::endl);
        throw HighParser::ErrColonExpected(KORVO_EXCEPT_ARGS());
    }
    (void)HP.GetValue(TypedValue());
    return true;
}

/* setenv: { value } ";"
** Nothing is set; the arguments are still evaluated, so that the statement
** is read whole and its errors are found like any other's. */
bool SetEnvDR::Read(HighParser &HP)
{
    KORVO_CERR("SetEnvDR::Read(): warning, setenv() not available; ignored at line " << HP.GetLineData() << std::endl);
    while (HP.IsArg())
        (void)HP.GetValue(TypedValue());
    return true;
}

/* exit ";" */
bool ExitDR::Read(HighParser &HP)
{
    if (HP.IsDescription())
        throw NoErr(KORVO_EXCEPT_ARGS());
    KORVO_CERR("Parser error in ExitDR::Read(), semicolon expected at line " << HP.GetLineData() << std::endl);
    throw HighParser::ErrSemicolonExpected(KORVO_EXCEPT_ARGS());
}
