/*---------------------------------------------------------------------------*\
    korvoModeShapes: the table's reader, line by line so that every fault
    names its line, and the shapes' interpolation through the node ties.
\*---------------------------------------------------------------------------*/

#include "korvoModeShapes.H"
#include "korvoNodeTies.H"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

// * * * * * * * * * * * * * * * Local Functions * * * * * * * * * * * * * * //

namespace
{

// The values of one line up to its comment; "" or the fault with the value's
// place (1-based) and text.
std::string parseLine(const std::string& line, std::vector<double>& values)
{
    values.clear();
    const std::string body = line.substr(0, line.find('#'));
    std::istringstream is(body);
    std::string word;
    while (is >> word)
    {
        const char* s = word.c_str();
        char* end = nullptr;
        // An overflowing value (1e999) is reported below, not trapped as
        // a floating-point exception in a program that traps them.
        std::fenv_t env;
        std::feholdexcept(&env);
        const double v = std::strtod(s, &end);
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetenv(&env);
        std::ostringstream os;
        if (end == s || *end != '\0')
        {
            os << "value " << values.size() + 1 << " '" << word << "' is not a number";
            return os.str();
        }
        if (!std::isfinite(v))
        {
            os << "value " << values.size() + 1 << " '" << word << "' is not finite";
            return os.str();
        }
        values.push_back(v);
    }
    return std::string();
}

} // End anonymous namespace


// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

std::string Foam::korvoModeShapes::read(const std::string& path, const label nModes)
{
    points_.clear();
    shapes_.clear();
    lines_.clear();

    std::ifstream in(path);
    if (!in)
    {
        return "cannot open the mode shape file " + path;
    }

    const std::size_t want = 3 + 3*std::size_t(nModes);
    std::vector<double> all;            // every line's values, in order
    std::vector<label> lineOf;
    std::vector<double> values;
    std::string line;
    label lineNo = 0;
    // A file of another mode count shows it on every line: the first line
    // of the wrong size is only a short shape when another line is right.
    label firstWrong = -1;
    std::size_t firstWrongCount = 0;
    bool sameWrong = true;
    bool anyRight = false;
    while (std::getline(in, line))
    {
        ++lineNo;
        const std::string fault = parseLine(line, values);
        if (!fault.empty())
        {
            std::ostringstream os;
            os << path << " line " << lineNo << ": " << fault;
            return os.str();
        }
        if (values.empty())
        {
            continue;
        }
        if (values.size() != want)
        {
            if (firstWrong < 0)
            {
                firstWrong = lineNo;
                firstWrongCount = values.size();
            }
            else if (values.size() != firstWrongCount)
            {
                sameWrong = false;
            }
            continue;
        }
        anyRight = true;
        all.insert(all.end(), values.begin(), values.end());
        lineOf.push_back(lineNo);
    }
    if (in.bad())
    {
        return "cannot read the mode shape file " + path;
    }

    if (firstWrong >= 0)
    {
        std::ostringstream os;
        if (!anyRight && sameWrong && firstWrongCount >= 6 && firstWrongCount % 3 == 0)
        {
            os << path << " line " << firstWrong << ": the file has "
               << (firstWrongCount - 3)/3 << " mode(s) (" << firstWrongCount
               << " values a line), the dictionary's modes is " << nModes;
        }
        else
        {
            os << path << " line " << firstWrong << " has " << firstWrongCount
               << " values, " << want << " expected: a point and "
               << nModes << " mode vector" << (nModes == 1 ? "" : "s");
        }
        return os.str();
    }
    if (lineOf.empty())
    {
        return path + " has no structural points";
    }

    const label n = lineOf.size();
    points_.setSize(n);
    lines_.setSize(n);
    shapes_.setSize(nModes);
    for (label i = 0; i < nModes; ++i)
    {
        shapes_[i].setSize(n);
    }
    for (label k = 0; k < n; ++k)
    {
        const double* v = &all[k*want];
        points_[k] = point(v[0], v[1], v[2]);
        lines_[k] = lineOf[k];
        for (label i = 0; i < nModes; ++i)
        {
            shapes_[i][k] = vector(v[3 + 3*i], v[4 + 3*i], v[5 + 3*i]);
        }
    }

    korvoNodeTies ties(points_);
    if (!ties.refusal().empty())
    {
        std::ostringstream os;
        const labelPair& c = ties.coincident();
        if (c.first() >= 0)
        {
            os << path << " lines " << lines_[c.first()] << " and " << lines_[c.second()]
               << ": two structural points at one position";
        }
        else
        {
            os << path << ": " << ties.refusal();
        }
        points_.clear();
        shapes_.clear();
        lines_.clear();
        return os.str();
    }
    return std::string();
}


Foam::korvoNodeTies* Foam::korvoModeShapes::makeTies() const
{
    return new korvoNodeTies(points_);
}


Foam::List<Foam::vectorField> Foam::korvoModeShapes::at
(
    const korvoNodeTies& ties,
    const UList<point>& pts
) const
{
    List<vectorField> result(shapes_.size());
    forAll(result, i)
    {
        result[i].setSize(pts.size());
    }
    forAll(pts, k)
    {
        const korvoNodeTies::tie t = ties.tieOf(pts[k]);
        forAll(result, i)
        {
            const vectorField& s = shapes_[i];
            result[i][k] = t.w[0]*s[t.node[0]] + t.w[1]*s[t.node[1]] + t.w[2]*s[t.node[2]];
        }
    }
    return result;
}


// ************************************************************************* //
