/*---------------------------------------------------------------------------*\
Class
    Foam::korvoNodeMap

Description
    How a flexible surface follows the solver's structural nodes and how its
    loads go to them: the ties of points to nodes, the points' displacement
    from the nodes' poses and the nodes' share of face forces.  Plain lists
    in, plain lists out: no mesh, no ranks, no connection.

    Every point (a surface point or a face centre) is tied to its three
    nearest nodes (by distance to the nodes' positions at t = 0), with
    modified Shepard weights that fall to zero at the fourth nearest (so a
    weight changes continuously as the set of nearest nodes changes),

        w_i ~ ((d4 - d_i)/(d4 d_i))^2   (more than three nodes; 1/d_i^2 else)

    (the nodes and weights are korvoNodeTies', an octree search) and by a
    rigid link to each node: its offset d_i in the node's frame at
    t = 0 stays, so the point goes to

        p = sum_i w_i (x_i + R_i d_i),   d_i = R0_i^T (p0 - x0_i),   sum_i w_i = 1

    A rigid motion of all nodes moves every point exactly with it.  Face
    forces f at centres c go to the same nodes with the same weights,
    F_i += w_i f and M_i += w_i (c - x_i) x f, so the nodes' total force
    and total moment about any point are the surface's.

SourceFiles
    korvoNodeMap.C

\*---------------------------------------------------------------------------*/

#ifndef korvoNodeMap_H
#define korvoNodeMap_H

#include "tensor.H"
#include "List.H"
#include "labelPair.H"
#include "pointField.H"
#include "korvoNodeTies.H"

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

namespace Foam
{

/*---------------------------------------------------------------------------*\
                        Class korvoNodeMap Declaration
\*---------------------------------------------------------------------------*/

class korvoNodeMap
{
public:

    //- A point's tie to its nodes.
    struct tie
    {
        label node[3];          // the nodes, by index (unused: the nearest)
        scalar w[3];            // their weights, summing to 1 (0 for unused)
        vector d[3];            // offsets in each node's frame at t = 0
    };

private:

    // Private Data

        const List<vector> x0_;         // the nodes' positions at t = 0
        const List<tensor> R0_;         // their orientations at t = 0
        const korvoNodeTies search_;    // the nearest nodes and weights


public:

    // Constructors

        //- The map of nodes at these poses at t = 0 (copied; one node or
        //  more at finite positions, x0 and R0 of one size); two nodes at
        //  most apart from each other are at one position.
        korvoNodeMap(const UList<vector>& x0, const UList<tensor>& R0, const scalar apart);

        korvoNodeMap(const korvoNodeMap&) = delete;
        void operator=(const korvoNodeMap&) = delete;


    // Member Functions

        label size() const
        {
            return x0_.size();
        }

        const List<vector>& x0() const
        {
            return x0_;
        }

        const List<tensor>& R0() const
        {
            return R0_;
        }

        //- The first pair of nodes (lower index first) at one position;
        //  (-1 -1) when there is none.  The ties below need none.
        const labelPair& coincident() const
        {
            return search_.coincident();
        }

        //- The tie of point p (at t = 0).
        tie tieOf(const point& p) const;

        //- The ties of the points, in their order.
        List<tie> ties(const UList<point>& points) const;

        //- The distance from p to the farthest node it is tied to.
        scalar reach(const point& p, const tie& t) const;

        //- Where the tie puts its point, the nodes at (xn, Rn).
        static point place(const tie& t, const UList<vector>& xn, const UList<tensor>& Rn);

        //- The displacement of every point (p0 its place at t = 0) with the
        //  nodes at (xn, Rn).
        static tmp<vectorField> displacement
        (
            const UList<tie>& ties,
            const UList<point>& p0,
            const UList<vector>& xn,
            const UList<tensor>& Rn
        );

        //- Adds the face forces f at centres c (the faces' ties) to the
        //  nodes: Fn their forces, Mn their moments about xn.
        static void distribute
        (
            const UList<tie>& ties,
            const UList<point>& c,
            const UList<vector>& f,
            const UList<vector>& xn,
            UList<vector>& Fn,
            UList<vector>& Mn
        );
};


// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

} // End namespace Foam

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

#endif

// ************************************************************************* //
