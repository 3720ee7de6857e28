/*---------------------------------------------------------------------------*\
Class
    Foam::korvoNodeTies

Description
    The ties of a flexible surface to the solver's structural nodes: each
    query point (a surface point or a face centre) is tied to its three
    nearest nodes with modified Shepard weights,

        w_i ~ ((d4 - d_i)/(d4 d_i))^2         (more than three nodes)
        w_i ~ 1/d_i^2                         (three nodes or fewer)

    d_i the distance to node i and d4 the distance to the fourth nearest,
    so a weight falls to zero exactly as its node drops out of the three
    nearest.  A point at a node (to SMALL of the distances involved), or
    whose three nearest are all as far as the fourth, takes that nearest
    node alone.  The weights sum to 1.

    "Nearest" is a total order: by distance |p - x_k| (computed as written,
    the square root of the sum of the squared components), and between
    exactly equal distances by node index, the lower first.  The nearest
    nodes are found in an octree over the nodes (OpenFOAM's indexedOctree
    with a query of its own that keeps the four best under that order), in
    O(log N) a point for a well spread layout, so the whole set-up is
    O((P + F) log N) after an O(N log N) tree.  The result is bit for bit
    the one of comparing every node with every point in that order,
    whatever the layout, ties of distance included.

    A layout is refused (refusal() says why) when it has no node, a
    coordinate that is not finite, or two nodes at the same position
    (within a distance the caller gives, by default SMALL times the nodes'
    extent): the surface there could not tell those nodes apart and their
    loads would be split by their order alone.

SourceFiles
    korvoNodeTies.C

\*---------------------------------------------------------------------------*/

#ifndef korvoNodeTies_H
#define korvoNodeTies_H

#include "pointField.H"
#include "indexedOctree.H"
#include "treeDataPoint.H"
#include "autoPtr.H"
#include "labelPair.H"

#include <string>

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

namespace Foam
{

/*---------------------------------------------------------------------------*\
                        Class korvoNodeTies Declaration
\*---------------------------------------------------------------------------*/

class korvoNodeTies
{
public:

    //- A point's tie to its nodes.
    struct tie
    {
        label node[3];          // the nodes, nearest first; with fewer than
                                // three weighted, the rest repeat the nearest
        scalar w[3];            // their weights, summing to 1 (0 for unused)
    };

    //- The nodes a tie looks at: three tied and the fourth for the weights.
    static constexpr label nNearest = 4;


private:

    // Private Data

        //- The nodes' positions (the tree's shapes refer to them)
        const pointField nodes_;

        //- Margin of the tree's pruning radius, in length: the round-off of
        //  the octants' bounds
        const scalar margin_;

        //- Octree over the nodes (none without nodes or with a position
        //  that is not finite)
        autoPtr<indexedOctree<treeDataPoint>> tree_;

        //- Why the layout cannot be tied, or empty
        std::string refusal_;

        //- The nodes at one position that refusal_ names, or (-1 -1)
        labelPair coincident_;


    // Private Member Functions

        //- The nearest min(size(), k) nodes of p (k <= 4), as nearest()
        label nearest(const point& p, const label k, label order[], scalar dist[]) const;


public:

    // Static Functions

        //- The tie from the nearest min(n, 4) nodes of n, nearest first
        //  (order[j] their indices, dist[j] their distances): the weights
        //  above.  Precondition: n >= 1, dist ascending.
        static tie weigh(const label n, const label order[], const scalar dist[]);


    // Constructors

        //- The search over these nodes (copied), and their check: two
        //  nodes at most `apart` from each other are at one position
        //  (negative: SMALL times the extent of the nodes' bounding box).
        explicit korvoNodeTies(const UList<point>& nodes, const scalar apart = -1);

        //- No copy (the tree refers to the nodes)
        korvoNodeTies(const korvoNodeTies&) = delete;
        void operator=(const korvoNodeTies&) = delete;


    // Member Functions

        //- The number of nodes
        label size() const
        {
            return nodes_.size();
        }

        //- Why the layout cannot be tied ("" when it can): no nodes, a
        //  coordinate that is not finite, or two nodes at one position
        //  (named by index, as coincident(apart) finds them).  The ties
        //  below are meant for a layout that can; the queries need finite
        //  positions (FatalError otherwise).
        const std::string& refusal() const
        {
            return refusal_;
        }

        //- The nodes at one position that refusal() names; (-1 -1) when
        //  there are none.
        const labelPair& coincident() const
        {
            return coincident_;
        }

        //- The first pair of nodes at most apart from each other: the
        //  lowest index a that has another node so near, and the lowest
        //  such other b (a < b); (-1 -1) when there is none.  N queries.
        labelPair coincident(const scalar apart) const;

        //- The nearest min(size(), 4) nodes of p in the order above: their
        //  indices into order[] and distances into dist[] (room for 4 each);
        //  returns how many.
        label nearest(const point& p, label order[], scalar dist[]) const;

        //- The tie of point p
        tie tieOf(const point& p) const;

        //- The ties of the points, in their order
        List<tie> ties(const UList<point>& points) const;
};


// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

} // End namespace Foam

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

#endif

// ************************************************************************* //
