/*---------------------------------------------------------------------------*\
Application
    Test-korvoNodeTies

Description
    korvoNodeTies against the brute force it replaces: for every node layout
    of a table, the ties of a set of query points (random ones around the
    nodes, the nodes themselves, midpoints of node pairs and lattice points,
    where distances tie exactly) are the same nodes in the same order with
    bit for bit the same weights as comparing every node with every point in
    the order of nearness (distance, then index).  Layouts that cannot be
    tied are refused with a text naming the fault.

    Prints one line per case and, last, "N passed, N failed"; exits 1 when a
    case failed.

\*---------------------------------------------------------------------------*/

#include "korvoNodeTies.H"
#include "IOstreams.H"
#include "mathematicalConstants.H"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Foam;

namespace
{

// The reference: every node's distance, the nearest four by (distance,
// index), weighed as the class weighs.
korvoNodeTies::tie bruteForce(const UList<point>& x, const point& p)
{
    const label n = x.size();
    std::vector<label> order(n);
    std::vector<scalar> dist(n);
    for (label k = 0; k < n; ++k)
    {
        order[k] = k;
        dist[k] = mag(p - x[k]);
    }
    const label m = std::min<label>(n, korvoNodeTies::nNearest);
    std::partial_sort(order.begin(), order.begin() + m, order.end(),
        [&](label a, label b) { return dist[a] < dist[b] || (dist[a] == dist[b] && a < b); });
    label o[korvoNodeTies::nNearest];
    scalar d[korvoNodeTies::nNearest];
    for (label j = 0; j < m; ++j)
    {
        o[j] = order[j];
        d[j] = dist[order[j]];
    }
    return korvoNodeTies::weigh(n, o, d);
}


// The reference of coincident(apart): every pair, the lowest (a, b) at most
// apart.
labelPair bruteCoincident(const UList<point>& x, const scalar apart)
{
    for (label a = 0; a < x.size(); ++a)
    {
        for (label b = a + 1; b < x.size(); ++b)
        {
            if (mag(x[a] - x[b]) <= apart)
            {
                return labelPair(a, b);
            }
        }
    }
    return labelPair(-1, -1);
}


bool sameTie(const korvoNodeTies::tie& a, const korvoNodeTies::tie& b)
{
    for (label j = 0; j < 3; ++j)
    {
        if (a.node[j] != b.node[j]) return false;
        if (std::memcmp(&a.w[j], &b.w[j], sizeof(scalar)) != 0) return false;
    }
    return true;
}


std::string describe(const korvoNodeTies::tie& t)
{
    char s[200];
    std::snprintf(s, sizeof s, "nodes %d %d %d weights %.17g %.17g %.17g",
        int(t.node[0]), int(t.node[1]), int(t.node[2]), t.w[0], t.w[1], t.w[2]);
    return s;
}


std::mt19937_64 rng(20270104);

point randomIn(const point& lo, const point& hi)
{
    std::uniform_real_distribution<scalar> u(0, 1);
    return point
    (
        lo.x() + u(rng)*(hi.x() - lo.x()),
        lo.y() + u(rng)*(hi.y() - lo.y()),
        lo.z() + u(rng)*(hi.z() - lo.z())
    );
}


// The query points of a layout: random ones in its box grown by its size
// (or by 1), the nodes, the midpoints of consecutive nodes and of the first
// with every other, and the points of a lattice of spacing a quarter of the
// box's.
List<point> queries(const List<point>& x)
{
    boundBox bb(x, false);
    const scalar grow = bb.mag() > 0 ? bb.mag() : 1;
    bb.min() -= vector::one*grow;
    bb.max() += vector::one*grow;
    DynamicList<point> q;
    for (label i = 0; i < 3000; ++i)
    {
        q.append(randomIn(bb.min(), bb.max()));
    }
    forAll(x, i)
    {
        q.append(x[i]);
        q.append(0.5*(x[i] + x[(i + 1) % x.size()]));
        q.append(0.5*(x[0] + x[i]));
    }
    const vector step = (bb.max() - bb.min())/12;
    for (label i = 0; i <= 12; ++i)
    {
        for (label j = 0; j <= 12; ++j)
        {
            for (label k = 0; k <= 12; ++k)
            {
                q.append(bb.min() + vector(i*step.x(), j*step.y(), k*step.z()));
            }
        }
    }
    return List<point>(std::move(q));
}


// Whether two of p's nearest five nodes are exactly as far: where the
// order's index rule decides.
bool distancesTie(const UList<point>& x, const point& p)
{
    std::vector<scalar> dist;
    for (const point& xk : x) dist.push_back(mag(p - xk));
    const label m = std::min<label>(x.size(), 5);
    std::partial_sort(dist.begin(), dist.begin() + m, dist.end());
    return std::adjacent_find(dist.begin(), dist.begin() + m) != dist.begin() + m;
}


// A layout that can be tied: every query's tie is the brute force's
// (counting in tied the queries whose distances tie).
std::string compareTies(const List<point>& x, const List<point>& q, label& tied)
{
    const korvoNodeTies search(x);
    if (!search.refusal().empty())
    {
        return "refused: " + search.refusal();
    }
    const List<korvoNodeTies::tie> got(search.ties(q));
    tied = 0;
    forAll(q, i)
    {
        const korvoNodeTies::tie want(bruteForce(x, q[i]));
        if (!sameTie(got[i], want))
        {
            std::ostringstream os;
            os << "point " << i << " (" << q[i].x() << ' ' << q[i].y() << ' ' << q[i].z()
               << "): search " << describe(got[i]) << ", brute force " << describe(want);
            return os.str();
        }
        tied += distancesTie(x, q[i]);
    }
    return std::string();
}


List<point> lattice(label nx, label ny, label nz, scalar h)
{
    List<point> x;
    for (label k = 0; k < nz; ++k)
        for (label j = 0; j < ny; ++j)
            for (label i = 0; i < nx; ++i)
                x.append(point(i*h, j*h, k*h));
    return x;
}


List<point> scattered(label n, const point& lo, const point& hi)
{
    List<point> x(n);
    for (point& p : x) p = randomIn(lo, hi);
    return x;
}

} // End anonymous namespace


int main()
{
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

    // Layouts tied as the brute force ties them.
    struct layout { const char* name; List<point> nodes; };
    std::vector<layout> layouts;
    layouts.push_back({"scattered in 3-D (200 nodes)", scattered(200, point(0, 0, 0), point(1, 2, 0.5))});
    layouts.push_back({"scattered, clustered (500 nodes in two clumps)", [] {
        List<point> x(scattered(250, point(0, 0, 0), point(0.01, 0.01, 0.01)));
        x.append(scattered(250, point(5, 5, 5), point(5.5, 5.01, 5.001)));
        return x; }()});
    layouts.push_back({"collinear, uneven spacing (40 nodes)", [] {
        List<point> x;
        scalar s = 0;
        for (label i = 0; i < 40; ++i) { x.append(point(1 + 0.3*s, 2 - 0.2*s, 0.5 + 0.1*s)); s += 0.05 + 0.01*(i % 7); }
        return x; }()});
    layouts.push_back({"collinear, even spacing (33 nodes on x)", lattice(33, 1, 1, 0.125)});
    layouts.push_back({"on a plane, a lattice (12 x 9 in z = 0)", lattice(12, 9, 1, 0.25)});
    layouts.push_back({"on a tilted plane, scattered (150 nodes)", [] {
        List<point> x(150);
        for (point& p : x) { const point a(randomIn(point(0, 0, 0), point(1, 1, 0))); p = point(a.x(), a.y(), 0.3*a.x() - 0.7*a.y()); }
        return x; }()});
    layouts.push_back({"a cube's corners (all as far from its centre)", lattice(2, 2, 2, 1)});
    layouts.push_back({"a 3-D lattice (6 x 5 x 4)", lattice(6, 5, 4, 0.5)});
    layouts.push_back({"1 node", List<point>(1, point(0.3, -0.2, 0.1))});
    layouts.push_back({"2 nodes", List<point>({point(0, 0, 0), point(1, 0, 0)})});
    layouts.push_back({"3 nodes", List<point>({point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)})});
    layouts.push_back({"4 nodes", List<point>({point(0, 0, 0), point(1, 0, 0), point(0, 1, 0), point(0, 0, 1)})});
    layouts.push_back({"nodes 1e-9 apart (not the same position by default)",
        List<point>({point(1, 1, 1), point(1 + 1e-9, 1, 1), point(0, 0, 0), point(2, 0, 0)})});
    layouts.push_back({"large coordinates (1e6 off the origin)", [] {
        List<point> x(scattered(100, point(1e6, -1e6, 2e6), point(1e6 + 1, -1e6 + 1, 2e6 + 1)));
        return x; }()});
    auto compare = [&](const std::string& name, const List<point>& x, const List<point>& q)
    {
        label tied = 0;
        const std::string fault(compareTies(x, q, tied));
        report(name + " (" + std::to_string(q.size()) + " points, "
            + std::to_string(tied) + " with distances tied)", fault);
    };
    for (const layout& l : layouts)
    {
        compare(l.name, l.nodes, queries(l.nodes));
    }

    // Surfaces far from their nodes: the nodes in a small box, the points on
    // a sphere about it 1e3 its size away, and the other way round.
    {
        const List<point> x(scattered(300, point(0, 0, 0), point(1, 1, 1)));
        List<point> q(2000);
        for (point& p : q)
        {
            vector v(randomIn(point(-1, -1, -1), point(1, 1, 1)));
            p = point(0.5, 0.5, 0.5) + 1e3*v/(mag(v) + VSMALL);
        }
        compare("nodes far from the surface (1e3 their extent)", x, q);
        const List<point> far(scattered(50, point(1e3, 1e3, 1e3), point(1e3 + 1, 1e3 + 1, 1e3 + 1)));
        compare("surface far from the nodes (points by the origin)", far, queries(x));
    }
    // The beam of a flap: nodes on its axis, the surface about it.
    {
        const List<point> x(lattice(64, 1, 1, 1.0/63));
        List<point> q;
        for (label i = 0; i <= 200; ++i)
            for (label j = 0; j < 16; ++j)
            {
                const scalar a = 2*constant::mathematical::pi*j/16;
                q.append(point(i/200.0, 0.05*std::cos(a), 0.05*std::sin(a)));
            }
        compare("a beam's nodes, the surface about them", x, q);
    }

    // Deep trees: many nodes, so that the search prunes across many levels.
    {
        const List<point> x(scattered(20000, point(-1, -1, -1), point(1, 1, 1)));
        List<point> q(scattered(10000, point(-1.2, -1.2, -1.2), point(1.2, 1.2, 1.2)));
        for (label i = 0; i < 2000; ++i)
        {
            q.append(x[7*i]);
            q.append(0.5*(x[7*i] + x[7*i + 1]));
        }
        compare("scattered in 3-D, 20000 nodes", x, q);
        const List<point> plane(lattice(100, 100, 1, 0.01));
        List<point> pq;
        for (label i = 0; i <= 80; ++i)
            for (label j = 0; j <= 80; ++j)
                pq.append(point(-0.1 + i*0.0145, -0.1 + j*0.0145, (i + j) % 3 ? 0.0 : 0.005));
        compare("on a plane, a lattice of 100 x 100", plane, pq);
        const List<point> beam(lattice(5000, 1, 1, 1.0/4999));
        List<point> bq;
        for (label i = 0; i <= 1000; ++i)
            for (label j = 0; j < 8; ++j)
            {
                const scalar a = 2*constant::mathematical::pi*j/8;
                bq.append(point(i/1000.0, 0.05*std::cos(a), 0.05*std::sin(a)));
            }
        compare("a beam of 5000 nodes, the surface about them", beam, bq);
    }

    // The first pair within a distance, as every pair's comparison finds it.
    {
        struct near { const char* name; List<point> nodes; scalar apart; };
        const std::vector<near> nears
        {
            {"a lattice, its spacing", lattice(6, 5, 4, 0.5), 0.5},
            {"a lattice, below its spacing", lattice(6, 5, 4, 0.5), 0.4999},
            {"a lattice, its diagonal", lattice(6, 5, 4, 0.5), std::sqrt(0.75)},
            {"scattered, a few pairs", scattered(300, point(0, 0, 0), point(1, 1, 1)), 0.02},
            {"clumps, everything in one", scattered(50, point(0, 0, 0), point(0.01, 0.01, 0.01)), 0.1},
            {"the lowest other, not the nearest",
                List<point>({point(0, 0, 0), point(10, 0, 0), point(0.5, 0, 0), point(0.1, 0, 0)}), 0.6},
            {"a later pair only",
                List<point>({point(0, 0, 0), point(10, 0, 0), point(20, 0, 0), point(10, 0.5, 0)}), 0.6},
        };
        for (const near& c : nears)
        {
            const korvoNodeTies search(c.nodes);
            const labelPair got(search.coincident(c.apart));
            const labelPair want(bruteCoincident(c.nodes, c.apart));
            report(std::string("coincident(apart): ") + c.name, got == want ? std::string()
              : "(" + std::to_string(got.first()) + " " + std::to_string(got.second()) + "), every pair's ("
              + std::to_string(want.first()) + " " + std::to_string(want.second()) + ")");
        }
    }

    // Layouts refused, by the fault they name.
    struct refused
    {
        const char* name;
        List<point> nodes;
        const char* says;
        labelPair pair;         // coincident(): the nodes named
        scalar apart;           // the constructor's distance of one position
    };
    const scalar nan = std::numeric_limits<scalar>::quiet_NaN();
    const scalar inf = std::numeric_limits<scalar>::infinity();
    const std::vector<refused> refusals
    {
        {"no nodes", List<point>(), "there are no nodes", labelPair(-1, -1), -1},
        {"two coincident", List<point>({point(0, 0, 0), point(1, 2, 3), point(2, 0, 0), point(1, 2, 3)}),
            "nodes 1 and 3 are at the same position (1 2 3): the surface cannot tell them apart",
            labelPair(1, 3), -1},
        {"two coincident of two", List<point>({point(4, 5, 6), point(4, 5, 6)}),
            "nodes 0 and 1 are at the same position (4 5 6)", labelPair(0, 1), -1},
        {"three coincident among a lattice", [] {
            List<point> x(lattice(4, 4, 4, 1));
            x.append(point(2, 2, 2)); x.append(point(2, 2, 2));
            return x; }(), "nodes 42 and 64 are at the same position (2 2 2)", labelPair(42, 64), -1},
        {"two within round-off of each other", List<point>({point(0, 0, 0), point(1, 1, 1), point(1 + 1e-16, 1, 1)}),
            "nodes 1 and 2 are at the same position", labelPair(1, 2), -1},
        {"two within the distance given (1e-9 apart, 1e-8 given)",
            List<point>({point(0, 0, 0), point(1, 1, 1), point(2, 0, 0), point(1, 1, 1 + 1e-9)}),
            "nodes 1 and 3 are at the same position (1 1 1)", labelPair(1, 3), 1e-8},
        {"a node not a number", List<point>({point(0, 0, 0), point(1, nan, 0)}),
            "node 1 is at (1 nan 0), not a finite position", labelPair(-1, -1), -1},
        {"a node at infinity", List<point>({point(inf, 0, 0)}),
            "node 0 is at (inf 0 0), not a finite position", labelPair(-1, -1), -1},
    };
    for (const refused& r : refusals)
    {
        const korvoNodeTies search(r.nodes, r.apart);
        const std::string& why = search.refusal();
        const labelPair& pair = search.coincident();
        report(std::string("refused: ") + r.name,
            why.compare(0, std::strlen(r.says), r.says) != 0
          ? "refusal \"" + why + "\", expected \"" + r.says + "\""
          : pair != r.pair
          ? "coincident() (" + std::to_string(pair.first()) + " " + std::to_string(pair.second()) + ")"
          : std::string());
    }

    Info<< passed << " passed, " << failed << " failed" << endl;
    return failed ? 1 : 0;
}


// ************************************************************************* //
