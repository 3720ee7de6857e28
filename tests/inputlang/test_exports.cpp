/*
** test_exports.cpp: flagpeer_nodes carries the whole input-language
** library and exports it, although its peer code calls none of it; the
** other programs carry none of it.
**
** Natively the exports are the program's dynamic symbol table (nm -D);
** for a Windows build (run by scripts/wine-suite.sh) they are the export
** table of the .exe (objdump -p of the cross binutils).  One symbol of each
** of the library's source files stands for the file: a plain link would
** keep none of them, since nothing in the peer refers to them.  And the
** program exports nothing else: none of the peer's own symbols, of the
** standard library's instantiations or of the compiler runtime, which a
** DLL linked against the program would otherwise take from it.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "process.h"

namespace {

/* The standard output of a shell command; status its exit status. */
std::string shell(const std::string &cmd, int &status)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    status = pclose(p);
    return out;
}

/* One symbol of each source file of the library, demangled. */
const char *const library_symbols[] = {
    "HighParser::GetDescription()",                                                 /* parser.cpp */
    "HighParser::GetStringWithDelims(HighParser::Delims, bool)",                    /* parser_get.cpp */
    "InitDescData()",                                                               /* parser_desc.cpp */
    "korvo_get_line_data()",                                                        /* parser_stack.cpp */
    "LowParser::GetToken(InputStream&)",                                            /* parser_low.cpp */
    "InputStream::InputStream(std::basic_istream<char, std::char_traits<char> >&)", /* input.cpp */
    "MathParser::GetToken()",                                                       /* mathp_lex.cpp */
    "MathParser::MathParser(Table&, bool)",                                         /* mathp.cpp */
    "MathParser::stmt()",                                                           /* mathp_eval.cpp */
    "MathParser::StaticNameSpace::StaticNameSpace(Table*)",                         /* mathp_funcs.cpp */
    "MathParser::trim_arg(char*)",                                                  /* mathp_ns.cpp */
    "TypedValue::Cast(TypedValue const&, bool)",                                    /* mathp_value.cpp */
    "Table::Table(bool)",                                                           /* table.cpp */
    "KorvoErrBase::what() const",                                                   /* except.cpp */
    "fSilent",                                                                      /* verbosity.cpp */
};

/* The names a program exports, demangled unless raw. */
std::set<std::string> exported(const std::string &program, bool raw = false)
{
    std::string path = korvo_test::bin_path(program);
    std::string filt = raw ? "" : " | c++filt";
    std::set<std::string> names;
    int status;
    if (korvo_test::windows_build()) {
        /* The export table: "[Ordinal/Name Pointer] Table", then one
        ** "[   n] name" line per name. */
        std::string out = shell("x86_64-w64-mingw32-objdump -p '" + path + "'" + filt, status);
        EXPECT_EQ(status, 0) << "objdump -p " << path;
        std::istringstream in(out);
        std::string line;
        bool table = false;
        while (std::getline(in, line)) {
            if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
                table = true;
                continue;
            }
            std::string::size_type close = line.find("] ");
            if (!table || line.empty())
                continue;
            if (line[0] != '\t' || close == std::string::npos) {
                table = false;
                continue;
            }
            names.insert(line.substr(close + 2));
        }
    } else {
        /* "value type name" per defined dynamic symbol. */
        std::string out = shell("nm -D --defined-only '" + path + "'" + filt, status);
        EXPECT_EQ(status, 0) << "nm -D " << path;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            std::string::size_type sp = line.find(' ', line.find(' ') + 1);
            if (sp != std::string::npos)
                names.insert(line.substr(sp + 1));
        }
    }
    return names;
}

/* Every symbol of a program, demangled (its whole symbol table). */
std::string all_symbols(const std::string &program)
{
    std::string nm = korvo_test::windows_build() ? "x86_64-w64-mingw32-nm" : "nm";
    int status;
    std::string out = shell(nm + " -C '" + korvo_test::bin_path(program) + "'", status);
    EXPECT_EQ(status, 0) << nm << " " << program;
    return out;
}

TEST(InputLanguageExports, FlagpeerNodesExportsEveryFileOfTheLibrary)
{
    std::set<std::string> names = exported("flagpeer_nodes");
    ASSERT_FALSE(names.empty()) << "flagpeer_nodes exports nothing";
    for (const char *s : library_symbols)
        EXPECT_EQ(names.count(s), 1U) << s << " is not exported by flagpeer_nodes";
}

/* The names (raw) that nm lists as defined globals of a file; nm names the
** tool (the cross one for Windows files). */
std::set<std::string> defined_globals(const std::string &nm, const std::string &path)
{
    int status;
    std::string out = shell(nm + " -g --defined-only '" + path + "'", status);
    EXPECT_EQ(status, 0) << nm << " " << path;
    std::set<std::string> names;
    std::istringstream in(out);
    std::string line, value, type, name;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (fields >> value >> type >> name)
            names.insert(name);
    }
    return names;
}

TEST(InputLanguageExports, FlagpeerNodesExportsNothingButTheLibrary)
{
    bool windows = korvo_test::windows_build();
    std::string program = korvo_test::bin_path("flagpeer_nodes");
    std::string archive = program.substr(0, program.find_last_of('/')) + "/../lib/libinputlang.a";
    std::set<std::string> library = defined_globals(windows ? "x86_64-w64-mingw32-nm" : "nm", archive);
    ASSERT_FALSE(library.empty()) << archive;
    /* What the library's objects carry of the standard library. */
    const std::regex foreign("^_Z(T[VIS]|GV)?(N[VKrRO]*)?(St|S[abdios]|9__gnu_cxx)");
    /* Natively a program's dynamic table also holds what the linker must put
    ** there for the shared libraries it links (the C and C++ runtimes, a
    ** sanitizer's): their data copied into it, and the instantiations they
    ** define too and refer to. */
    std::set<std::string> runtime;
    if (!windows) {
        int status;
        std::istringstream ldd(shell("ldd '" + program + "'", status));
        std::string line;
        while (std::getline(ldd, line)) {
            std::string::size_type arrow = line.find("=> /");
            if (arrow == std::string::npos)
                continue;
            std::string lib = line.substr(arrow + 3, line.find(' ', arrow + 3) - arrow - 3);
            int nm_status;
            std::istringstream in(shell("nm -D --defined-only '" + lib + "'", nm_status));
            std::string entry, value, type, name;
            while (std::getline(in, entry)) {
                std::istringstream fields(entry);
                if (fields >> value >> type >> name)
                    runtime.insert(name.substr(0, name.find('@')));
            }
        }
        ASSERT_FALSE(runtime.empty()) << "no shared library found for " << program;
    }
    std::set<std::string> names = exported("flagpeer_nodes", true);
    ASSERT_FALSE(names.empty());
    size_t others = 0;
    for (const std::string &n : names) {
        bool ours = library.count(n) == 1 && !std::regex_search(n, foreign);
        bool linker = !windows && runtime.count(n.substr(0, n.find('@'))) == 1;
        if (!ours && !linker && ++others <= 20)
            ADD_FAILURE() << "flagpeer_nodes exports " << n << ", which is not the input-language library's";
    }
    EXPECT_EQ(others, 0U) << "names exported beyond the library";
}

TEST(InputLanguageExports, TheOtherProgramsCarryNoneOfIt)
{
    const char *const programs[] = {"flagpeer_modes", "filepeer_modes", "netpeer_nodes", "netpeer_modes"};
    const char *const classes[] = {"HighParser", "MathParser", "TypedValue", "InputStream", "KorvoErrBase", "fSilent"};
    for (const char *p : programs) {
        std::set<std::string> names = exported(p);
        for (const char *s : library_symbols)
            EXPECT_EQ(names.count(s), 0U) << p << " exports " << s;
        std::string symbols = all_symbols(p);
        EXPECT_FALSE(symbols.empty()) << p << " has no symbol table to look at";
        for (const char *c : classes)
            EXPECT_EQ(symbols.find(c), std::string::npos) << p << " carries " << c;
    }
}

} // namespace
