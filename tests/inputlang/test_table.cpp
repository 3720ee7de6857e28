/*
** test_table.cpp: named values, variables and the symbol table: the
** predefined constants, entering and finding names, shared ownership after
** assignment (each value freed once; the sanitizer build checks the rest)
** and the listing.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "il_support.h"
#include "table.h"
#include "test_value_support.h"
#include "verbosity.h"

namespace {

typedef TypedValue TV;
using namespace tv;

/* A computed named value that counts its deletions. */
class Probe : public NamedValue {
public:
    // Keeps the caller's pointer without taking ownership; the destructor writes through it, so
    // the counter has to outlive the probe. Tests therefore declare the counter ahead of the table
    // that will own the probe.
    Probe(const char *name, int *deleted) : NamedValue(name), deletions(deleted) {}
    ~Probe() override { ++*deletions; }
    TV::Type GetType() const override { return TV::VAR_INT; }
    // Each read yields a new number, starting at 1, so a test can tell a value computed on demand
    // from a stored one, and can tell which read produced a printed value. The counter is mutable
    // because this method is const.
    TV GetVal() const override { return TV(Int(++reads)); }
    bool Const() const override { return false; }
    bool MayChange() const override { return true; }

private:
    int *deletions;        /* counter of deletions */
    mutable Int reads = 0; /* value of the next read, less one */
};

TEST(TableStandard, HoldsExactlyThePredefinedConstantsAllConstant)
{
    // Bool, integer and real constants share one table because their values are compared through
    // GetReal: TRUE becomes 1, and the integer limits fit a double exactly. The real literals
    // carry enough digits for an exact comparison, so no tolerance is used below.
    const struct {
        const char *name;
        TV::Type type;
        Real value;
    } consts[] = {
        {"TRUE", TV::VAR_BOOL, 1},
        {"FALSE", TV::VAR_BOOL, 0},
        {"RAND_MAX", TV::VAR_INT, 32767},
        {"INT_MAX", TV::VAR_INT, 2147483647},
        {"INT_MIN", TV::VAR_INT, -2147483648.0},
        {"REAL_MAX", TV::VAR_REAL, 1.7976931348623157e+308},
        {"REAL_MIN", TV::VAR_REAL, 2.2250738585072014e-308},
        {"e", TV::VAR_REAL, 2.7182818284590451},
        {"pi", TV::VAR_REAL, 3.1415926535897931},
        {"in2m", TV::VAR_REAL, 0.0254},
        {"m2in", TV::VAR_REAL, 39.370078740157481},
        {"in2mm", TV::VAR_REAL, 25.4},
        {"mm2in", TV::VAR_REAL, 0.03937007874015748},
        {"ft2m", TV::VAR_REAL, 0.3048},
        {"m2ft", TV::VAR_REAL, 3.280839895013123},
        {"lb2kg", TV::VAR_REAL, 0.45359237},
        {"kg2lb", TV::VAR_REAL, 2.2046226218487757},
        {"deg2rad", TV::VAR_REAL, 0.017453292519943295},
        {"rad2deg", TV::VAR_REAL, 57.295779513082323},
        {"slug2kg", TV::VAR_REAL, 14.593902937206364},
        {"kg2slug", TV::VAR_REAL, 0.068521765856791761},
    };
    Table t(true);
    // The size check rules out extra constants, and the lookups below rule out missing ones.
    // Together they fix the contents at these 21 distinct names.
    EXPECT_EQ(t.GetMap().size(), sizeof consts / sizeof consts[0]);
    for (const auto &c : consts) {
        SCOPED_TRACE(c.name);
        const NamedValue *nv = t.Get(c.name);
        // A fatal assertion, since the checks that follow dereference the pointer.
        ASSERT_NE(nv, nullptr);
        EXPECT_STREQ(nv->GetName(), c.name);
        EXPECT_TRUE(nv->IsVar());
        EXPECT_TRUE(nv->Const());
        EXPECT_FALSE(nv->MayChange());
        EXPECT_EQ(nv->GetType(), c.type);
        EXPECT_EQ(nv->GetVal().GetReal(), c.value);
        EXPECT_FALSE(nv->GetVal().Const()) << "GetVal gives a non-constant copy";
    }
    // A failed lookup gives a null pointer and no exception. Names are matched exactly, including
    // case and trailing blanks.
    EXPECT_EQ(t.Get("PI"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(t.Get("pi "), nullptr);
    EXPECT_EQ(t.Get(""), nullptr);
    Table second(true);
    EXPECT_EQ(second.GetMap().size(), t.GetMap().size()) << "a second standard table builds as well";
    // Comparing addresses shows that the second table built its own objects and doesn't refer to
    // those of the first.
    EXPECT_NE(second.Get("pi"), t.Get("pi")) << "each table has its own constants";
}

// Put with a name and a value builds the variable inside the table and returns a pointer to it.
// The constant flag of the value passes to the variable, which is why "r" and "with blank" refuse
// changes. Their expected texts still lack "const", because GetVal hands out a non-constant copy.
TEST(TablePut, ReturnsTheEnteredVariableWithTheValuesTypeAndConstFlag)
{
    Table t(false);
    const struct {
        const char *name;
        TV value;
        const char *expected;
    } cases[] = {
        {"b", TV(true), "bool 1"},      {"i", TV(Int(-4)), "integer -4"}, {"r", TV(2.5, true), "real 2.5"},
        {"s", TV("v"), "string \"v\""}, {"u", TV(), "unknown"},           {"with blank", TV(Int(1), true), "integer 1"},
    };
    for (const auto &c : cases) {
        Var *v = t.Put(c.name, c.value);
        ASSERT_NE(v, nullptr);
        // The returned pointer is the entered object itself, not a copy of it.
        EXPECT_EQ(t.Get(c.name), v);
        EXPECT_STREQ(v->GetName(), c.name);
        EXPECT_EQ(text(v->GetVal()), c.expected);
        EXPECT_EQ(v->Const(), c.value.Const());
        EXPECT_EQ(v->MayChange(), !c.value.Const());
    }
    EXPECT_EQ(t.GetMap().size(), sizeof cases / sizeof cases[0]);
}

TEST(TablePut, ANameEnteredTwiceFailsWithItsLineAndTheTableIsUnchanged)
{
    Table t(true);
    // The pointer is kept so that the loop can check that the same variable, with its first value,
    // survives the rejected entries.
    Var *x = t.Put("x", TV(Int(1)));
    // The line is written at levels 0 and 1 and suppressed at level 2, while the exception is
    // thrown at all three.
    for (int silent : {0, 1, 2}) {
        SCOPED_TRACE("fSilent " + std::to_string(silent));
        il::Capture cap;
        fSilent = silent;
        // Put throws before GetVal is reached, so the result is the name of the error. The
        // attempted value also has another type than x, so an overwrite would show up as a real.
        EXPECT_EQ(outcome([&] { return t.Put("x", TV(2.5))->GetVal(); }), "ErrNameAlreadyDefined");
        EXPECT_EQ(outcome([&] { return t.Put("pi", TV(Int(3)))->GetVal(); }), "ErrNameAlreadyDefined");
        int deleted = 0;
        // When Put rejects a pointer, ownership stays with the caller. The count must still be 0
        // before the delete below; if Put had freed the probe, that delete would free it a second
        // time.
        Probe *p = new Probe("x", &deleted);
        EXPECT_THROW(t.Put(p), Table::ErrNameAlreadyDefined);
        EXPECT_EQ(deleted, 0) << "the caller keeps a rejected value";
        delete p;
        std::string line = "Table::Put(): name \"x\" already defined\n";
        // Three entries failed in the order x, pi, x, which gives the line for x on both sides of
        // the line for pi.
        EXPECT_EQ(cap.err(), silent <= 1 ? line + "Table::Put(): name \"pi\" already defined\n" + line : "");
        EXPECT_EQ(cap.out(), "");
        EXPECT_EQ(t.Get("x"), x);
        EXPECT_EQ(text(x->GetVal()), "integer 1");
        // 21 predefined constants plus x make 22; none of the rejected names added an entry.
        EXPECT_EQ(t.GetMap().size(), 22u);
    }
}

TEST(TablePut, ATableOwnsTheNamedValuesEnteredIntoIt)
{
    // Declared outside the inner block because the probe's destructor increments it when the table
    // goes out of scope.
    int deleted = 0;
    {
        Table t(false);
        Probe *p = new Probe("clock", &deleted);
        EXPECT_EQ(t.Put(p), p);
        EXPECT_EQ(t.Get("clock"), p);
        // IsVar is false for a named value that derives from NamedValue directly, as opposed to a
        // Var made by the table.
        EXPECT_FALSE(p->IsVar());
        EXPECT_STREQ(p->GetTypeName(), "integer");
        // Two lookups read 1 and then 2, so the table returns the live object and caches no value.
        EXPECT_EQ(text(t.Get("clock")->GetVal()), "integer 1");
        EXPECT_EQ(text(t.Get("clock")->GetVal()), "integer 2");
    }
    EXPECT_EQ(deleted, 1);
}

TEST(TableAssign, BothTablesShareTheValuesAndEachIsFreedExactlyOnce)
{
    int deletedP = 0, deletedQ = 0, deletedR = 0;
    // Held by pointer so that the test can end the life of each table at a chosen step and look at
    // the counters in between.
    std::unique_ptr<Table> a(new Table(false));
    std::unique_ptr<Table> b(new Table(false));
    a->Put(new Probe("p", &deletedP));
    b->Put(new Probe("q", &deletedQ));

    *b = *a;
    // Only b owned q, so replacing the contents of b frees it at once.
    EXPECT_EQ(deletedQ, 1) << "what b held before is let go";
    // Equal addresses: assignment shares the object rather than cloning it.
    EXPECT_EQ(b->Get("p"), a->Get("p"));
    EXPECT_EQ(b->Get("q"), nullptr);

    *a = *a;
    EXPECT_EQ(deletedP, 0) << "self-assignment frees nothing";

    // Entered after the assignment, r belongs to b alone; sharing covers the values, not the map
    // that holds them.
    b->Put(new Probe("r", &deletedR));
    EXPECT_EQ(a->Get("r"), nullptr) << "the maps stay separate";

    a.reset();
    EXPECT_EQ(deletedP, 0) << "still in b";
    EXPECT_NE(b->Get("p"), nullptr);
    // Reads 1 because nobody has read p before, and shows that the object still works after the
    // table it was first entered into is gone.
    EXPECT_EQ(text(b->Get("p")->GetVal()), "integer 1");

    // Assigning an empty table drops the last owner of both p and r, so both counters reach 1
    // while b itself still exists.
    Table empty(false);
    *b = empty;
    EXPECT_EQ(deletedP, 1);
    EXPECT_EQ(deletedR, 1);
    b.reset();
    // The sum stays at 3 after b is destroyed. A second release of one of the probes would make it
    // 4.
    EXPECT_EQ(deletedP + deletedQ + deletedR, 3);
}

TEST(TableAssign, AStandardTableAssignedOverAnotherKeepsItsConstantsAlive)
{
    Table a(true);
    const NamedValue *pi = a.Get("pi");
    {
        Table b(true);
        b.Put("x", TV(Int(1)));
        // Drops a's own set of constants in favour of those of b. The pointer fetched before this
        // line no longer refers to a live constant, so pi has to be looked up again before it is
        // used.
        a = b;
        EXPECT_EQ(a.Get("x"), b.Get("x"));
        pi = a.Get("pi");
    }
    // Reads through the pointer after b is destroyed, which works only because a shares ownership
    // of the constant.
    EXPECT_EQ(pi->GetVal().GetReal(), 3.1415926535897931) << "b's constants live on in a";
    EXPECT_EQ(text(a.Get("x")->GetVal()), "integer 1");
}

TEST(Var, AVariableMadeFromAConstantValueIsConstantAndRefusesChanges)
{
    Var v("k", TV(Int(3), true));
    EXPECT_TRUE(v.Const());
    EXPECT_FALSE(v.MayChange());
    // Three ways to change a variable are tried: the typed setter, assignment of a whole value,
    // and Cast. Each throws before the return is reached, so the outcome is the error for a
    // constant value.
    EXPECT_EQ(outcome([&] {
                  v.SetVal(Int(4));
                  return v.GetVal();
              }),
              CV);
    EXPECT_EQ(outcome([&] {
                  v.SetVal(TV(4.5));
                  return v.GetVal();
              }),
              CV);
    EXPECT_EQ(outcome([&] {
                  v.Cast(TV(Int(4)));
                  return v.GetVal();
              }),
              CV);
    EXPECT_EQ(text(v.GetVal()), "integer 3") << "a non-constant copy of the unchanged value";
}

// A typed setter converts into the type the variable has, so 2.5 put into an integer leaves 2.
// Passing a TypedValue assigns instead, so the integer becomes real 2.5. A string variable is the
// exception: it keeps its type and renders the number, giving "5". A strict Cast accepts 2.0 into
// an integer but refuses 2.5.
TEST(Var, SettersConvertIntoTheVariablesTypeAndAssignmentAdoptsTheValuesType)
{
    const struct {
        Var *(*make)();
        void (*change)(Var &);
        const char *expected;
    } cases[] = {
        {[] { return new Var("i", Int(1)); }, [](Var &v) { v.SetVal(2.5); }, "integer 2"},
        {[] { return new Var("i", Int(1)); }, [](Var &v) { v.SetVal(TV(2.5)); }, "real 2.5"},
        {[] { return new Var("b", false); }, [](Var &v) { v.SetVal(Int(7)); }, "bool 1"},
        {[] { return new Var("r", 1.5); }, [](Var &v) { v.SetVal(true); }, "real 1"},
        {[] { return new Var("s", std::string("x")); }, [](Var &v) { v.SetVal(std::string("y")); }, "string \"y\""},
        {[] { return new Var("s", "x"); }, [](Var &v) { v.SetVal("z"); }, "string \"z\""},
        {[] { return new Var("s", "x"); }, [](Var &v) { v.SetVal(TV(Int(5))); }, "string \"5\""},
        {[] { return new Var("i", Int(0)); }, [](Var &v) { v.Cast(TV(2.0, true), true); }, "integer 2"},
        {[] { return new Var("i", Int(0)); }, [](Var &v) { v.Cast(TV(2.5), true); }, "ErrGeneric"},
        {[] { return new Var("i", Int(0)); }, [](Var &v) { v.SetVal("s"); },
         "ErrWrongType(cannot cast \"string\" into \"integer\")"},
    };
    for (const auto &c : cases) {
        // Takes ownership of the variable made for this case, so no change made in one row carries
        // over to another.
        std::unique_ptr<Var> v(c.make());
        EXPECT_TRUE(v->IsVar());
        EXPECT_FALSE(v->Const()) << "the typed constructors make variables";
        // Catches the warning and error lines that the Cast rows write.
        il::Capture cap;
        EXPECT_EQ(outcome([&] {
                      c.change(*v);
                      return v->GetVal();
                  }),
                  c.expected)
            << v->GetName();
    }
    Var k("k", 0.0);
    // Unlike assignment, Cast takes over the constant flag of its source, so k can't be changed
    // afterwards.
    k.Cast(TV(Int(2), true));
    EXPECT_TRUE(k.Const()) << "a cast from a constant value makes the variable constant";
    EXPECT_FALSE(k.MayChange());
}

TEST(NamedValue, KeepsItsOwnCopyOfTheName)
{
    char name[] = "alpha";
    Var v(name, Int(1));
    // "beta!" is exactly as long as "alpha" and fits the array. A variable that had kept the
    // caller's pointer would now report the new name.
    std::strcpy(name, "beta!");
    EXPECT_STREQ(v.GetName(), "alpha");
    EXPECT_STREQ(v.GetTypeName(), "integer");
}

std::string listing(const Table &t)
{
    std::ostringstream out;
    out << t;
    return out.str();
}

// Byte order puts upper-case names ahead of lower-case ones, and a prefix such as in2m ahead of
// in2mm. Reals print with six significant digits, so the listing is shorter than the stored
// values.
TEST(TableListing, TheStandardTableListsItsConstantsInByteOrder)
{
    EXPECT_EQ(listing(Table(true)), "  const bool FALSE = 0\n"
                                    "  const integer INT_MAX = 2147483647\n"
                                    "  const integer INT_MIN = -2147483648\n"
                                    "  const integer RAND_MAX = 32767\n"
                                    "  const real REAL_MAX = 1.79769e+308\n"
                                    "  const real REAL_MIN = 2.22507e-308\n"
                                    "  const bool TRUE = 1\n"
                                    "  const real deg2rad = 0.0174533\n"
                                    "  const real e = 2.71828\n"
                                    "  const real ft2m = 0.3048\n"
                                    "  const real in2m = 0.0254\n"
                                    "  const real in2mm = 25.4\n"
                                    "  const real kg2lb = 2.20462\n"
                                    "  const real kg2slug = 0.0685218\n"
                                    "  const real lb2kg = 0.453592\n"
                                    "  const real m2ft = 3.28084\n"
                                    "  const real m2in = 39.3701\n"
                                    "  const real mm2in = 0.0393701\n"
                                    "  const real pi = 3.14159\n"
                                    "  const real rad2deg = 57.2958\n"
                                    "  const real slug2kg = 14.5939\n");
}

TEST(TableListing, VariablesShowTheirPrintedValueAndOnlyConstantsSayConst)
{
    // Must come before the table: locals are destroyed in reverse order, and the table's
    // destruction makes the probe write to this counter.
    int deleted = 0;
    Table t(false);
    t.Put("x", TV(Int(2)));
    t.Put("Z", TV(3.0, true));
    t.Put("name", TV("kit"));
    t.Put(new Probe("clock", &deleted));
    // The names were entered as x, Z, name, clock and come out sorted. Clock shows 1, so the
    // printed value is that of its first read. A whole real keeps its decimal point, which tells
    // 3. from the integer 3.
    EXPECT_EQ(listing(t), "  const real Z = 3.\n"
                          "  integer clock = 1\n"
                          "  string name = \"kit\"\n"
                          "  integer x = 2\n");
    EXPECT_EQ(listing(Table(false)), "");
}

} // namespace
