/*---------------------------------------------------------------------------*\
Application
    Test-korvoModeShapes

Description
    korvoModeShapes on a table of mode shape files: sound files give their
    points and shapes value for value; every faulty one is refused with a
    text naming the file's line and the fault.  Then the shapes carried to
    other points through the node ties: exact at the structural points, a
    rigid translation everywhere, and the weighted mean of the three
    nearest points' shapes elsewhere; with floating-point exceptions
    trapped, as OpenFOAM's programs run.

    Prints one line per case and, last, "N passed, N failed"; exits 1 when a
    case failed.

\*---------------------------------------------------------------------------*/

#include "korvoModeShapes.H"
#include "korvoNodeTies.H"
#include "IOstreams.H"

#include <cfenv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

using namespace Foam;

namespace
{

std::string writeFile(const std::string& name, const std::string& text)
{
    const std::string path = "/tmp/korvoModeShapes-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path) << text;
    return path;
}


// A sound file: its values as read.
std::string checkSound()
{
    const std::string path = writeFile("sound",
        "# x y z   mode 1   mode 2\n"
        "\n"
        "0 0 0     0 1 0    0 0 0   # the leading edge\n"
        "  0.5 0 0 0 1 0    0 -0.25 0\n"
        "1e0 0 0   0 1 0    0 -5e-1 0\n");
    korvoModeShapes s;
    const std::string fault = s.read(path, 2);
    std::remove(path.c_str());
    if (!fault.empty()) return "refused: " + fault;
    if (s.nModes() != 2 || s.points().size() != 3) return "wrong sizes";
    if (s.points()[1] != point(0.5, 0, 0) || s.points()[2] != point(1, 0, 0)) return "wrong points";
    if (s.shape(0)[2] != vector(0, 1, 0) || s.shape(1)[2] != vector(0, -0.5, 0)
     || s.shape(1)[1] != vector(0, -0.25, 0))
    {
        return "wrong shapes";
    }
    return std::string();
}


// A faulty file: refused with a text holding every one of the words.
std::string checkRefused(const std::string& text, label nModes, const std::vector<std::string>& words,
    bool noFile = false)
{
    const std::string path = noFile ? std::string("/nonexistent/shapes.dat") : writeFile("bad", text);
    korvoModeShapes s;
    const std::string fault = s.read(path, nModes);
    if (!noFile) std::remove(path.c_str());
    if (fault.empty()) return "accepted";
    for (const std::string& w : words)
    {
        if (fault.find(w) == std::string::npos) return "'" + fault + "' lacks '" + w + "'";
    }
    if (fault.find(path) == std::string::npos) return "'" + fault + "' does not name the file";
    if (s.nModes() != 0 || s.points().size() != 0) return "shapes kept after a refusal";
    return std::string();
}


std::string checkInterpolation()
{
    // A 4 x 3 lattice in z = 0; mode 1 a translation, mode 2 a field that
    // differs from point to point.
    std::ostringstream t;
    for (label j = 0; j < 3; ++j)
        for (label i = 0; i < 4; ++i)
            t << 0.5*i << ' ' << 0.4*j << " 0   0.3 -0.2 0.1   " << i*i << ' ' << j << ' ' << i*j << '\n';
    const std::string path = writeFile("lattice", t.str());
    korvoModeShapes s;
    const std::string fault = s.read(path, 2);
    std::remove(path.c_str());
    if (!fault.empty()) return "refused: " + fault;
    std::unique_ptr<korvoNodeTies> ties(s.makeTies());
    if (!ties->refusal().empty()) return "ties refused: " + ties->refusal();

    List<point> q(s.points());
    q.append(point(0.26, 0.13, 0.05));
    q.append(point(1.9, -0.3, 0));
    q.append(point(0.75, 0.6, -0.2));
    const List<vectorField> u(s.at(*ties, q));
    forAll(s.points(), k)
    {
        if (u[1][k] != s.shape(1)[k]) return "not exact at structural point " + std::to_string(k);
    }
    forAll(q, k)
    {
        if (mag(u[0][k] - vector(0.3, -0.2, 0.1)) > 1e-15) return "translation not kept at " + std::to_string(k);
        const korvoNodeTies::tie tk = ties->tieOf(q[k]);
        vector want(Zero);
        for (label j = 0; j < 3; ++j) want += tk.w[j]*s.shape(1)[tk.node[j]];
        if (mag(u[1][k] - want) > 1e-14) return "not the ties' mean at " + std::to_string(k);
    }
    return std::string();
}

} // End anonymous namespace


int main()
{
    // As OpenFOAM's programs run (FOAM_SIGFPE): a division by zero or an
    // overflow ends the program.
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    label passed = 0, failed = 0;
    auto report = [&](const std::string& name, const std::string& fault)
    {
        if (fault.empty())
        {
            ++passed;
            Info<< "ok      " << name.c_str() << nl;
        }
        else
        {
            ++failed;
            Info<< "FAILED  " << name.c_str() << ": " << fault.c_str() << nl;
        }
    };

    report("a sound file with comments and blank lines, read value for value", checkSound());

    struct bad { const char* name; const char* text; label modes; std::vector<std::string> words; bool noFile; };
    const std::vector<bad> bads =
    {
        {"a missing file", "", 1, {"cannot open"}, true},
        {"an empty file", "", 1, {"no structural points"}, false},
        {"comments only", "# nothing\n\n", 1, {"no structural points"}, false},
        {"a shape with too few values",
            "0 0 0  0 1 0  0 0 1\n1 0 0  0 1 0  0 0\n", 2, {"line 2 ", "has 8 values, 9 expected"}, false},
        {"a shape with too many values",
            "0 0 0  0 1 0\n1 0 0  0 1 0  2\n", 1, {"line 2 ", "has 7 values, 6 expected"}, false},
        {"a point alone",
            "0 0 0  0 1 0\n1 0 0\n", 1, {"line 2 ", "has 3 values"}, false},
        {"a count that differs from the file's",
            "# two modes\n0 0 0  0 1 0  0 0 1\n1 0 0  0 1 0  0 0 1\n", 1,
            {"line 2", "the file has 2 mode(s)", "the dictionary's modes is 1"}, false},
        {"fewer modes in the file than the dictionary's",
            "0 0 0  0 1 0\n1 0 0  0 1 0\n", 3, {"line 1", "the file has 1 mode(s)", "modes is 3"}, false},
        {"nan", "0 0 0  0 1 0\n1 0 0  0 nan 0\n", 1, {"line 2", "value 5 'nan' is not finite"}, false},
        {"inf", "0 0 0  0 1 0\n1 0 0  0 1 -inf\n", 1, {"line 2", "value 6 '-inf' is not finite"}, false},
        {"an overflow", "0 0 0  1e999 1 0\n", 1, {"line 1", "'1e999' is not finite"}, false},
        {"a word", "0 0 0  0 1 0\n\n1 0 0  0 one 0\n", 1, {"line 3", "value 5 'one' is not a number"}, false},
        {"a number with trailing text", "0 0 0  0 1x 0\n", 1, {"line 1", "'1x' is not a number"}, false},
        {"a comma", "0,0,0 0 1 0\n", 1, {"line 1", "'0,0,0' is not a number"}, false},
        {"two points at one position",
            "0 0 0  0 1 0\n1 0 0  0 1 0\n# again\n0 0 0  0 2 0\n", 1,
            {"lines 1 and 4", "two structural points at one position"}, false},
    };
    for (const bad& b : bads)
    {
        report(std::string("refused: ") + b.name, checkRefused(b.text, b.modes, b.words, b.noFile));
    }

    report("shapes at other points through the node ties", checkInterpolation());

    Info<< passed << " passed, " << failed << " failed" << nl;
    return failed ? 1 : 0;
}
