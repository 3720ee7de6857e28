/*
** test_desc.cpp: the statements the library reads itself (remark, print
** symbol table, set, setenv, exit), with fSilent 0, 1 and 2, and the life
** of the statement registry across parsers: built-ins made with the first
** parser and deleted with the last, readers of the program owned by the
** registry, a teardown once too many reported without a throw out of the
** destructor.
*/
#include "il_support.h"
#include "test_highparser_support.h"

#include "parser.h"
#include "parser_desc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// GetDescription gives the position in this list, so "end" is 1 and "node" is 2, while a head that
// is not listed gives -1. The null ends the list.
const char *const keywords[] = {"begin", "end", "node", nullptr};

/* A namespace without functions, with or without a table of its own. */
class TestNameSpace : public MathParser::NameSpace {
public:
    TestNameSpace(const std::string &sName, bool bTable) : NameSpace(sName), table(false), bHasTable(bTable)
    {
        // One variable is enough to make the printed table of "withtable" recognisable.
        if (bHasTable)
            table.Put("k", TypedValue(Int(7)));
    }
    bool IsFunc(const std::string &) const override { return false; }
    MathParser::MathFunc_t *GetFunc(const std::string &) const override { return nullptr; }
    TypedValue EvalFunc(MathParser::MathFunc_t *) const override { return TypedValue(); }
    // The null result is what leads to the "has no symbol table" warning for "notable".
    Table *GetTable() override { return bHasTable ? &table : nullptr; }

private:
    Table table;    /* its variables */
    bool bHasTable; /* GetTable gives table, else null */
};

/* The shared parser with the namespaces "withtable" and "notable". */
MathParser &parser()
{
    // The parser lives as long as the process, so the namespaces may be added only once, however
    // many tests call this function.
    static bool done = false;
    if (!done) {
        il::parser().RegisterNameSpace(new TestNameSpace("withtable", true));
        il::parser().RegisterNameSpace(new TestNameSpace("notable", false));
        done = true;
    }
    // Each call drops the stream and the pushed-back tokens of the test before, whose Text is
    // already gone.
    MathParserTestAccess::Reset(il::parser(), nullptr);
    return il::parser();
}

std::string printed(const Table &t)
{
    std::ostringstream o;
    o << t;
    return o.str();
}

/* text with "{table}" and "{withtable}" replaced by the printed tables. */
std::string expand(std::string text)
{
    const std::pair<std::string, std::string> marks[] = {{"{table}", printed(il::table())},
                                                         {"{withtable}",
                                                          printed(*parser().GetNameSpace("withtable")->GetTable())}};
    for (const auto &m : marks) {
        for (size_t at; (at = text.find(m.first)) != std::string::npos;)
            text.replace(at, m.first.size(), m.second);
    }
    return text;
}

/* The index of the first head a caller sees in text, or "!" and the class
** of the error. */
std::string first_head(const std::string &text)
{
    // The order matters: hp reads from the stream in t, and kt is attached to hp, so they have to
    // be destroyed in the reverse order.
    il::Text t(text);
    HighParser hp(parser(), t.in());
    KeyTable kt(hp, keywords);
    try {
        // Registered statements are carried out inside this call; it returns at the first head
        // that is not one of them.
        return std::to_string(hp.GetDescription());
    } catch (...) {
        // thrown() is called within the handler, while the exception is still the current one.
        return thrown();
    }
}

struct Statement {
    std::string text; /* the input */
    int silent;       /* fSilent while it is read */
    std::string out;  /* std::cout afterwards (expanded) */
    std::string err;  /* std::cerr afterwards */
    std::string head; /* what first_head gives */
};

const std::vector<Statement> statements = {
    /* remark */
    {"remark: \"done\", 2*3;\nend;", 0, "line 1: \"done\", 6\n", "", "1"},
    {"\n\nREMARK;end;", 0, "line 3\n", "", "1"},
    {"Re Mark: 1.5, TRUE, 3.0;end;", 0, "line 1: 1.5, 1, 3.\n", "", "1"},
    {"remark: \"done\", 2*3;end;", 1, "", "", "1"},
    {"remark: ;end;", 0, "line 1: ", "", "!TypedValue::ErrUnknownType"},
    {"remark: ;end;", 1, "", "", "1"},
    {"remark: 1 2;end;", 2, "", "", "!MathParser::ErrGeneric"},
    {"remark, 1;end;", 0, "",
     "Parser error in ReadDescription(), colon or semicolon expected after description at line 1\n",
     "!ErrColonExpected"},
    {"remark 1;end;", 0, "", "", "-1"},
    /* print symbol table */
    {"print symbol table;end;", 0, "math parser symbol table at line 1:\n{table}\n", "", "1"},
    {"Print Symbol\n Table;end;", 1, "", "", "1"},
    {"print symbol table: all;end;", 0,
     "namespace \"default\" symbol table at line 1:\n{table}\nnamespace \"withtable\" symbol table at line "
     "1:\n{withtable}\n",
     "", "1"},
    {"print symbol table: withtable, notable, nosuch;end;", 0,
     "namespace \"withtable\" symbol table at line 1:\n{withtable}\n",
     "PrintSymbolTableDR::Read(): warning, namespace \"notable\" has no symbol table at line 1\n"
     "PrintSymbolTableDR::Read(): warning, unable to find namespace \"nosuch\" at line 1\n",
     "1"},
    {"print symbol table: default ;end;", 0, "",
     "PrintSymbolTableDR::Read(): warning, unable to find namespace \"default \" at line 1\n", "1"},
    {"print symbol table: notable, withtable;end;", 1, "",
     "PrintSymbolTableDR::Read(): warning, namespace \"notable\" has no symbol table at line 1\n", "1"},
    {"print symbol table: notable;end;", 2, "", "", "1"},
    {"print symbol table: all, withtable;end;", 0,
     "namespace \"default\" symbol table at line 1:\n{table}\nnamespace \"withtable\" symbol table at line "
     "1:\n{withtable}\n",
     "semicolon expected at line 1\n", "!ErrSemicolonExpected"},
    /* set */
    {"set: 1 + 1;end;", 0, "", "", "1"},
    {"set;end;", 0, "", "Parser error in SetDR::Read(), arg expected at line 1\n", "!ErrColonExpected"},
    {"set: 1, 2;end;", 0, "", "semicolon expected at line 1\n", "!ErrSemicolonExpected"},
    /* setenv */
    {"setenv: \"KVINPUT_SETENV_TEST=1\", 1 + 1;end;", 0, "",
     "SetEnvDR::Read(): warning, setenv() not available; ignored at line 1\n", "1"},
    {"setenv;end;", 1, "", "SetEnvDR::Read(): warning, setenv() not available; ignored at line 1\n", "1"},
    {"setenv: \"X=1\";end;", 2, "", "", "1"},
    {"setenv: 1 2;end;", 2, "", "", "!MathParser::ErrGeneric"},
    /* exit */
    {"exit;end;", 0, "", "", "!NoErr"},
    {"Exit: 1;end;", 0, "", "Parser error in ExitDR::Read(), semicolon expected at line 1\n", "!ErrSemicolonExpected"},
    {"exit: 1;end;", 2, "", "", "!ErrSemicolonExpected"},
};

TEST(BuiltinStatements, AreReadBeforeTheCallerSeesAHead)
{
    for (const Statement &s : statements) {
        // The expected text is expanded before the capture starts, so it shows the table as it was
        // before the statement, and the first use of the parser happens outside the capture.
        std::string want_out = expand(s.out);
        il::Capture cap;
        // This has to follow the construction of cap, which saves the old value and puts it back
        // at the end of each round.
        fSilent = s.silent;
        std::string head = first_head(s.text);
        EXPECT_EQ(head, s.head) << "«" << s.text << "» with fSilent " << s.silent;
        EXPECT_EQ(cap.out(), want_out) << "«" << s.text << "» with fSilent " << s.silent;
        EXPECT_EQ(cap.err(), s.err) << "«" << s.text << "» with fSilent " << s.silent;
    }
    // The setenv statements were read and their arguments evaluated, but the environment must not
    // have changed.
    EXPECT_EQ(std::getenv("KVINPUT_SETENV_TEST"), nullptr);
}

TEST(BuiltinStatements, ArgumentsAreEvaluatedWhenNothingIsPrinted)
{
    il::Capture cap;
    fSilent = 1;
    // The statements share one table, so set1 can use rmk1 from the remark before it: 4 / 2 gives
    // 2.0. The new variables stay there for the rest of the process, so their names must not be
    // used again by another test.
    EXPECT_EQ(first_head("remark: integer rmk1 = 4;"
                         "set: real set1 = rmk1 / 2;"
                         "setenv: integer env1 = 5;"
                         "end;"),
              "1");
    EXPECT_EQ(il::table().Get("rmk1")->GetVal().GetInt(), 4);
    EXPECT_EQ(il::table().Get("set1")->GetVal().GetReal(), 2.0);
    EXPECT_EQ(il::table().Get("env1")->GetVal().GetInt(), 5);
    EXPECT_EQ(cap.out(), "");
}

TEST(BuiltinStatements, DescWordSetNamesTheRegisteredHeads)
{
    il::Text t("node: Remark, nosuch;");
    HighParser hp(parser(), t.in());
    hp.GetDescription();
    // The match comes back as the input spells it, although the head is registered in lower case.
    EXPECT_STREQ(hp.IsWord(DescWordSet), "Remark");
    // A word that does not match is left unread, which is why GetString can still fetch "nosuch"
    // afterwards.
    EXPECT_EQ(hp.IsWord(DescWordSet), nullptr);
    EXPECT_STREQ(hp.GetString(HighParser::NONE), "nosuch");
}

/* A reader of the program: it counts the objects alive and reads the
** integers of its statement into sum. */
class SumDR : public DescRead {
public:
    SumDR() { alive++; }
    ~SumDR() override { alive--; }
    bool Read(HighParser &HP) override
    {
        while (HP.IsArg() && !bLazy)
            sum += HP.GetInt();
        return true;
    }
    static int alive;   /* objects in existence */
    static int sum;     /* what every object read */
    bool bLazy = false; /* leave the arguments unread */
};
int SumDR::alive = 0;
int SumDR::sum = 0;

bool registered(const char *name)
{
    return DescWordSet.IsWord(name);
}

TEST(DescRegistry, LivesFromTheFirstParserToTheLast)
{
    // Heads are registered without blanks. The blanks in "print symbol table" are removed while a
    // statement is read, not when the set is asked, so that spelling is not found below.
    const char *builtins[] = {"remark", "printsymboltable", "set", "setenv", "exit"};
    // This holds only while no HighParser exists; the parsers of the other tests are local and end
    // with them.
    for (const char *b : builtins)
        EXPECT_FALSE(registered(b)) << b;
    {
        il::Text t1(""), t2("");
        std::unique_ptr<HighParser> first(new HighParser(parser(), t1.in()));
        std::unique_ptr<HighParser> second(new HighParser(parser(), t2.in()));
        for (const char *b : builtins)
            EXPECT_TRUE(registered(b)) << b;
        EXPECT_TRUE(registered("PrintSymbolTable"));
        EXPECT_FALSE(registered("print symbol table"));

        // A registration that succeeds hands the reader to the registry. One that is refused, here
        // because "SUM" equals "Sum" without regard to case, leaves it with the caller, who has to
        // delete it.
        SumDR *mine = new SumDR;
        EXPECT_TRUE(SetDescData("Sum", mine));
        SumDR *again = new SumDR;
        EXPECT_FALSE(SetDescData("SUM", again));
        delete again;
        SumDR *remark = new SumDR;
        // The built-ins came with the first parser, so "Remark" is already taken.
        EXPECT_FALSE(SetDescData("Remark", remark));
        delete remark;

        // One parser remains, so both the built-ins and the program's reader must survive this.
        // Only the reader in mine is still alive, the two refused ones having been deleted.
        second.reset();
        EXPECT_TRUE(registered("remark"));
        EXPECT_EQ(SumDR::alive, 1);
        // With the last parser the registry is emptied and mine is deleted, which brings alive to
        // 0.
        first.reset();
    }
    for (const char *b : builtins)
        EXPECT_FALSE(registered(b)) << b;
    EXPECT_FALSE(registered("sum"));
    EXPECT_EQ(SumDR::alive, 0);

    // After a complete teardown a new parser must bring the built-ins back.
    il::Text t3("");
    HighParser third(parser(), t3.in());
    for (const char *b : builtins)
        EXPECT_TRUE(registered(b)) << b;
}

TEST(DescRegistry, AReaderRegisteredBeforeAnyParserServesAndGoesWithTheLast)
{
    SumDR::sum = 0;
    ASSERT_TRUE(SetDescData("sum", new SumDR));
    /* A program's reader of a built-in's name takes its place. */
    ASSERT_TRUE(SetDescData("exit", new SumDR));
    {
        il::Text t("Sum: 1, 2, 3; exit: 4; sum; end;");
        HighParser hp(parser(), t.in());
        KeyTable kt(hp, keywords);
        EXPECT_EQ(hp.GetDescription(), 1);
        // 1 + 2 + 3 from the first statement and 4 from "exit" make 10; the bare "sum;" has no
        // arguments and adds nothing.
        EXPECT_EQ(SumDR::sum, 10);
        EXPECT_EQ(SumDR::alive, 2);
    }
    EXPECT_EQ(SumDR::alive, 0);
}

TEST(DescRegistry, AReaderThatLeavesArgumentsUnreadFailsTheStatement)
{
    il::Capture cap;
    il::Text t("lazy: 1, 2;");
    HighParser hp(parser(), t.in());
    SumDR *lazy = new SumDR;
    lazy->bLazy = true;
    // Registering after hp was made is early enough, since the head is looked up only when
    // GetDescription reads it. The registry owns lazy from here on.
    ASSERT_TRUE(SetDescData("lazy", lazy));
    // Read returned true, but the check for the semicolon comes after it and finds the arguments 1
    // and 2 still waiting.
    EXPECT_THROW(hp.GetDescription(), HighParser::ErrSemicolonExpected);
    EXPECT_EQ(cap.err(), "semicolon expected at line 1\n");
}

TEST(DescRegistry, RegistrationsAreNotedWhenPedantic)
{
    // The shared parser is fetched before the capture and before fPedantic is raised, so that its
    // own setup cannot add to the output compared below.
    MathParser &mp = parser();
    il::Capture cap;
    fPedantic = 2;
    {
        il::Text t("");
        HighParser hp(mp, t.in());
        SumDR *mine = new SumDR;
        EXPECT_TRUE(SetDescData("mine", mine));
    }
    // The comparison comes after hp is gone, so it also shows that the teardown prints nothing to
    // std::cout. The built-ins appear in the order they are registered, ahead of "mine".
    EXPECT_EQ(cap.out(), "registering description \"remark\"\n"
                         "registering description \"printsymboltable\"\n"
                         "registering description \"set\"\n"
                         "registering description \"setenv\"\n"
                         "registering description \"exit\"\n"
                         "registering description \"mine\"\n");
}

TEST(DescRegistry, TornDownOnceTooManyItSaysSoAndTheDestructorDoesNotThrow)
{
    il::Capture cap;
    // No parser is alive, so there is nothing to match this call, and it both reports and throws.
    EXPECT_THROW(DestroyDescData(), ErrGeneric);
    EXPECT_EQ(cap.err(), "DestroyDescData() called once too many\n");
    {
        il::Text t("");
        HighParser hp(parser(), t.in());
        // This uses up the release that belongs to hp, so the built-ins disappear at once. The
        // destructor of hp then makes the surplus call: it may print the message, but an exception
        // leaving a destructor would end the process.
        DestroyDescData();
        EXPECT_FALSE(registered("remark"));
    }
    // cap collects from the start of the test, so the message of the first call is still there
    // before the one from the destructor.
    EXPECT_EQ(cap.err(), "DestroyDescData() called once too many\nDestroyDescData() called once too many\n");
    /* The count is sound again: the next parser has the built-ins. */
    il::Text t("");
    HighParser hp(parser(), t.in());
    EXPECT_TRUE(registered("remark"));
}

} // namespace
