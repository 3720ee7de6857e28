/*---------------------------------------------------------------------------*\
    Test-korvoNodeMap: the node map on its own, without a mesh or a solver.
    The surface follows a rigid motion of all nodes exactly, the weights sum
    to 1 and change continuously as the nearest nodes change, the loads the
    nodes get hold the faces' total force and moment about any point, and
    coincident nodes are found.  Prints one line per case; status 1 when
    any fails.
\*---------------------------------------------------------------------------*/

#include "korvoNodeMap.H"
#include "Random.H"
#include "quaternion.H"
#include "IOstreams.H"

using namespace Foam;

static label failures = 0;

static void check(const bool ok, const std::string& name, const scalar got = 0)
{
    Info<< (ok ? "PASS " : "FAIL ") << name.c_str();
    if (!ok)
    {
        Info<< " (" << got << ")";
        ++failures;
    }
    Info<< endl;
}

static tensor randomRotation(Random& rnd)
{
    vector axis(rnd.sample01<vector>() - vector::uniform(0.5));
    axis /= mag(axis);
    return quaternion(axis, rnd.position<scalar>(-3.0, 3.0)).R();
}

static List<vector> randomPoints(Random& rnd, const label n, const scalar size)
{
    List<vector> p(n);
    for (vector& v : p)
    {
        v = size*(rnd.sample01<vector>() - vector::uniform(0.5));
    }
    return p;
}

int main()
{
    Random rnd(1234);

    // (node count, what the case shows)
    const label counts[] = {1, 2, 3, 4, 7, 30};
    for (const label n : counts)
    {
        const List<vector> x0(randomPoints(rnd, n, 2));
        List<tensor> R0(n);
        for (tensor& R : R0) R = randomRotation(rnd);
        const korvoNodeMap map(x0, R0, -1);
        const List<vector> pts(randomPoints(rnd, 200, 3));
        const List<korvoNodeMap::tie> ties(map.ties(pts));
        const std::string of = " (" + std::to_string(n) + " nodes)";

        // Weights: non-negative, summing to 1, on at most three nodes.
        scalar worst = 0;
        for (const korvoNodeMap::tie& t : ties)
        {
            worst = max(worst, mag(t.w[0] + t.w[1] + t.w[2] - 1));
            worst = max(worst, -min(t.w[0], min(t.w[1], t.w[2])));
        }
        check(worst < 1e-14, "weights_sum_to_one" + of, worst);

        // All nodes moved as one rigid body: every point moves with it.
        const tensor Q(randomRotation(rnd));
        const vector c(rnd.sample01<vector>());
        List<vector> xn(n);
        List<tensor> Rn(n);
        forAll(xn, k)
        {
            xn[k] = c + (Q & x0[k]);
            Rn[k] = Q & R0[k];
        }
        const tmp<vectorField> d(korvoNodeMap::displacement(ties, pts, xn, Rn));
        worst = 0;
        forAll(pts, i)
        {
            worst = max(worst, mag(pts[i] + d()[i] - (c + (Q & pts[i]))));
        }
        check(worst < 1e-12, "rigid_motion_of_all_nodes_is_followed_exactly" + of, worst);

        // Face forces to the nodes: the total force, and the total moment
        // about any point, are the faces'.
        const List<vector> f(randomPoints(rnd, pts.size(), 10));
        List<vector> Fn(n, Zero), Mn(n, Zero);
        korvoNodeMap::distribute(ties, pts, f, xn, Fn, Mn);
        const point O(5, -3, 2);
        vector F(Zero), M(Zero), Ff(Zero), Mf(Zero);
        forAll(Fn, k)
        {
            F += Fn[k];
            M += Mn[k] + ((xn[k] - O) ^ Fn[k]);
        }
        forAll(f, i)
        {
            Ff += f[i];
            Mf += (pts[i] - O) ^ f[i];
        }
        check(mag(F - Ff) < 1e-12*mag(Ff) && mag(M - Mf) < 1e-12*mag(Mf),
              "loads_keep_total_force_and_moment" + of, mag(M - Mf)/mag(Mf));

        // At a node: that node alone.
        const korvoNodeMap::tie at(map.tieOf(x0[n - 1]));
        check(at.node[0] == n - 1 && at.w[0] == 1, "point_at_a_node_takes_it_alone" + of, at.w[0]);

        // The farthest link of a point is one of its tied nodes' distances.
        const korvoNodeMap::tie& t0 = ties[0];
        check(mag(map.reach(pts[0], t0) - mag(pts[0] - x0[t0.node[t0.w[2] > 0 ? 2 : t0.w[1] > 0 ? 1 : 0]]))
              < 1e-14, "reach_is_the_farthest_tied_node" + of);
    }

    // Continuity: as a point moves so that its third and fourth nearest
    // swap, the third's weight goes to zero there.
    {
        const List<vector> x0({vector(0, 0, 0), vector(1, 0, 0), vector(0, 1, 0), vector(0, -1.2, 0)});
        const korvoNodeMap map(x0, List<tensor>(4, tensor::I), -1);
        scalar jump = 0;
        korvoNodeMap::tie last = map.tieOf(point(0.1, -0.5, 0));
        for (label s = 1; s <= 2000; ++s)
        {
            const point p(0.1, -0.5 + s*0.0005, 0);
            const korvoNodeMap::tie t(map.tieOf(p));
            for (label k = 0; k < 4; ++k)
            {
                scalar wa = 0, wb = 0;
                for (label j = 0; j < 3; ++j)
                {
                    if (t.node[j] == k) wa += t.w[j];
                    if (last.node[j] == k) wb += last.w[j];
                }
                jump = max(jump, mag(wa - wb));
            }
            last = t;
        }
        check(jump < 0.01, "weights_change_continuously_as_the_nearest_change", jump);
    }

    // Coincident nodes: the first pair, lower index first; none apart.
    {
        const List<vector> x0({vector(0, 0, 0), vector(1, 0, 0), vector(2, 0, 0), vector(1, 1e-12, 0)});
        const korvoNodeMap near(x0, List<tensor>(4, tensor::I), 1e-9);
        const labelPair ab(near.coincident());
        check(ab.first() == 1 && ab.second() == 3, "coincident_nodes_are_found_lower_first");
        const korvoNodeMap apart(x0, List<tensor>(4, tensor::I), 1e-13);
        check(apart.coincident().first() == -1, "nodes_apart_are_not_coincident");
    }

    Info<< (failures ? "FAILED" : "OK") << endl;
    return failures ? 1 : 0;
}
