/*
** mathp_ns.cpp: argument holders, function records, namespaces and plug-ins
** of the evaluator.
**
** These are the evaluator's extension points.  A namespace hands out copies
** of its function records, so the parser can store the arguments of one
** call into the holders of its copy while the registered record keeps its
** defaults.  A plug-in variable is entered into the symbol table by the
** bracketed text «[plugin, name, args...]», read here character by character
** from the current stream: the fields are not tokens (a field may be any
** text, quoted or with escapes), so the lexer never sees them.
*/
#include "mathp.h"

#include "verbosity.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

/* ---- argument holders ---------------------------------------------------- */

MathParser::MathArg_t::MathArg_t(unsigned flags) : m_flags(flags) {}

MathParser::MathArg_t::MathArg_t(const MathArg_t &a) : m_flags(a.m_flags) {}

MathParser::MathArg_t::~MathArg_t() {}

bool MathParser::MathArg_t::IsFlag(ArgFlag f) const
{
    return (m_flags & unsigned(f)) == unsigned(f);
}

void MathParser::MathArg_t::SetFlag(const ArgFlag &f)
{
    m_flags |= unsigned(f);
}

unsigned MathParser::MathArg_t::GetFlags() const
{
    return m_flags;
}

MathParser::MathArg_t &MathParser::MathArg_t::operator=(const MathArg_t &a)
{
    m_flags = a.m_flags;
    return *this;
}

std::ostream &operator<<(std::ostream &out, const MathParser::MathArgVoid_t &)
{
    return out;
}

std::ostream &operator<<(std::ostream &out, const MathParser::MathArgBool_t &a)
{
    return out << a();
}

std::ostream &operator<<(std::ostream &out, const MathParser::MathArgInt_t &a)
{
    return out << a();
}

std::ostream &operator<<(std::ostream &out, const MathParser::MathArgReal_t &a)
{
    return out << a();
}

std::ostream &operator<<(std::ostream &out, const MathParser::MathArgString_t &a)
{
    return out << a();
}

/* ---- function records ---------------------------------------------------- */

MathParser::MathFunc_t::MathFunc_t() : nameSpace(nullptr), eval(nullptr), check(nullptr) {}

MathParser::MathFunc_t::MathFunc_t(const MathFunc_t &f)
    : name(f.name), nameSpace(f.nameSpace), eval(f.eval), check(f.check), checkMessage(f.checkMessage)
{
    args.reserve(f.args.size());
    try {
        for (const MathArg_t *a : f.args)
            args.push_back(a->Copy());
    } catch (...) {
        for (MathArg_t *a : args)
            delete a;
        throw;
    }
}

MathParser::MathFunc_t::~MathFunc_t()
{
    for (MathArg_t *a : args)
        delete a;
}

/* ---- namespaces ---------------------------------------------------------- */

MathParser::NameSpace::NameSpace(const std::string &n) : name(n) {}

MathParser::NameSpace::~NameSpace() {}

const std::string &MathParser::NameSpace::sGetName() const
{
    return name;
}

int MathParser::RegisterNameSpace(NameSpace *ns)
{
    KORVO_PEDANTIC_COUT("MathParser::RegisterNameSpace: registering namespace \"" << ns->sGetName() << "\""
                                                                                  << std::endl);
    if (nameSpaces.find(ns->sGetName()) != nameSpaces.end())
        return 1;
    nameSpaces[ns->sGetName()] = ns;
    return 0;
}

MathParser::NameSpace *MathParser::GetNameSpace(const std::string &name) const
{
    NameSpaceMap::const_iterator i = nameSpaces.find(name);
    return i == nameSpaces.end() ? nullptr : i->second;
}

const MathParser::NameSpaceMap &MathParser::GetNameSpaceMap() const
{
    return nameSpaces;
}

/* ---- plug-ins ------------------------------------------------------------ */

MathParser::PlugIn::PlugIn(MathParser &m) : mp(m) {}

MathParser::PlugIn::~PlugIn() {}

MathParser::PlugInVar::PlugInVar(const char *name, PlugIn *p) : NamedValue(name), pgin(p) {}

MathParser::PlugInVar::~PlugInVar()
{
    delete pgin;
}

TypedValue::Type MathParser::PlugInVar::GetType() const
{
    return pgin->GetType();
}

TypedValue MathParser::PlugInVar::GetVal() const
{
    return pgin->GetVal();
}

bool MathParser::PlugInVar::Const() const
{
    return true;
}

bool MathParser::PlugInVar::MayChange() const
{
    return true;
}

int MathParser::RegisterPlugIn(const char *name, PlugInConstructor constructor, void *arg)
{
    KORVO_PEDANTIC_COUT("registering plugin \"" << name << "\"" << std::endl);
    size_t n = std::strlen(name);
    char *copy = new char[n + 1];
    std::memcpy(copy, name, n + 1);
    PlugInRegister *r;
    try {
        r = new PlugInRegister;
    } catch (...) {
        delete[] copy;
        throw;
    }
    r->name = copy;
    r->constructor = constructor;
    r->arg = arg;
    r->next = plugIns;
    plugIns = r;
    return 0;
}

void MathParser::trim_arg(char *s)
{
    size_t lead = 0;
    while (s[lead] != '\0' && std::isspace(static_cast<unsigned char>(s[lead])))
        ++lead;
    size_t len = std::strlen(s + lead);
    std::memmove(s, s + lead, len + 1);
    while (len > 0 && std::isspace(static_cast<unsigned char>(s[len - 1])))
        --len;
    s[len] = '\0';
}

static bool equal_nocase(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

/* Writes the line of a plug-in text error and throws the unreported error
** from the caller's throw site (file, line, func). */
[[noreturn]] static void plugin_error(const std::string &line, const char *file, int ln, const char *func)
{
    KORVO_CERR(line << std::endl);
    throw MathParser::ErrGeneric(file, ln, func);
}
#define PLUGIN_ERROR(line) plugin_error(line, KORVO_EXCEPT_SITE)

/*
** The fields of a plug-in text, up to and including "]": each field of at
** most 1023 characters (the size of the field buffers of the input format),
** quotes dropped, escapes applied, trimmed.  The "]" is put back onto the
** stream, for the lexer to read as the closing token.
*/
static std::vector<std::string> read_plugin_fields(InputStream *in)
{
    static const size_t field_size = 1024; /* a field holds at most field_size - 1 characters */
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    bool closed = false;
    while (in != nullptr) {
        char c = in->get();
        if (in->eof())
            break;
        if (c == '"') {
            if (!quoted) {
                quoted = true;
                continue;
            }
            quoted = false;
            do
                c = in->get();
            while (!in->eof() && std::isspace(static_cast<unsigned char>(c)));
            if (in->eof())
                break;
            if (c != ',' && c != ']')
                PLUGIN_ERROR("need a separator after closing quotes");
            in->putback(c);
            continue;
        }
        if (!quoted && (c == ',' || c == ']')) {
            std::vector<char> buf(field.begin(), field.end());
            buf.push_back('\0');
            MathParser::trim_arg(buf.data());
            fields.push_back(buf.data());
            field.clear();
            if (c == ']') {
                closed = true;
                break;
            }
            continue;
        }
        if (c == '\\') {
            char e = in->get();
            if (in->eof())
                break;
            if (!quoted) {
                field += e;
            } else if (e == 'n') {
                field += '\n';
            } else {
                in->putback(e);
                field += '\\';
            }
        } else {
            field += c;
        }
        if (field.size() >= field_size)
            PLUGIN_ERROR("MathParser::readplugin(): buffer overflow");
    }
    if (!closed)
        PLUGIN_ERROR("eof encountered while parsing plugin");
    in->putback(']');
    return fields;
}

TypedValue MathParser::readplugin()
{
    std::vector<std::string> fields = read_plugin_fields(in);
    if (fields[0].empty())
        PLUGIN_ERROR("illegal or missing plugin name");
    if (fields.size() < 2 || fields[1].empty())
        PLUGIN_ERROR("illegal or missing plugin variable name");
    const std::string &pname = fields[0];
    const std::string &vname = fields[1];
    if (table.Get(vname) != nullptr) {
        KORVO_CERR("variable \"" << vname << "\" already defined" << std::endl);
        throw Table::ErrNameAlreadyDefined(KORVO_EXCEPT_ARGS(vname));
    }
    const PlugInRegister *r = plugIns;
    while (r != nullptr && !equal_nocase(r->name, pname.c_str()))
        r = r->next;
    if (r == nullptr)
        PLUGIN_ERROR(" plugin '" + pname + "' not supported");

    std::unique_ptr<PlugIn> p(r->constructor(*this, r->arg));
    if (!p)
        PLUGIN_ERROR(" plugin '" + pname + "' could not be created");
    std::vector<const char *> argv;
    for (size_t i = 2; i < fields.size(); ++i)
        argv.push_back(fields[i].c_str());
    argv.push_back(nullptr);
    p->ReadArgs(int(fields.size() - 2), argv.data());

    GetToken();
    std::unique_ptr<PlugInVar> v(new PlugInVar(vname.c_str(), p.get()));
    p.release();
    table.Put(v.get());
    return v.release()->GetVal();
}
