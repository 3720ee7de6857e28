/*---------------------------------------------------------------------------*\
Class
    Foam::korvoModeShapes

Description
    The mode shapes of a modal coupling, as a structural analyst writes
    them: a plain text table with one line per structural point, its
    position and then its displacement in every mode,

        # x  y  z    phi1_x phi1_y phi1_z    phi2_x phi2_y phi2_z ...
        0.0 0 0      0 1 0                   0 0 0
        0.5 0 0      0 1 0                   0 -0.5 0

    so 3 + 3 M numbers a line for M modes.  Blank lines and everything from
    a `#` to the end of its line are ignored.  Positions and shapes are in
    the body's frame at t = 0 (the global frame without a reference node).

    read() refuses, naming the file and the line: a file that cannot be
    opened, a value that is not a number or not finite, a line with another
    count of values than 3 + 3 M for the dictionary's M (a shape with too
    few values), a file whose every line has the values of another mode
    count (its count, against the dictionary's), a file without points, and
    two points at one position (the interpolation could not tell them
    apart).

    at() carries the shapes to other points (the coupled patches' points
    and face centres) by the ties of the nodal coupling (korvoNodeTies):
    each point takes the weighted mean of its three nearest structural
    points' displacements, so a shape given at the surface's own points is
    taken exactly and a rigid translation is kept everywhere.

SourceFiles
    korvoModeShapes.C

\*---------------------------------------------------------------------------*/

#ifndef korvoModeShapes_H
#define korvoModeShapes_H

#include "pointField.H"
#include "vectorField.H"
#include "List.H"

#include <string>

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

namespace Foam
{

class korvoNodeTies;

/*---------------------------------------------------------------------------*\
                        Class korvoModeShapes Declaration
\*---------------------------------------------------------------------------*/

class korvoModeShapes
{
    // Private Data

        //- The structural points
        pointField points_;

        //- Per mode, the displacement of every structural point
        List<vectorField> shapes_;

        //- The file's line of every structural point (for messages)
        labelList lines_;


public:

    // Constructors

        //- No shapes (read() gives them)
        korvoModeShapes() = default;


    // Member Functions

        //- Reads the table of path for nModes modes (nModes >= 1).  Returns
        //  "" when it is sound, else the first fault, naming the file and
        //  its line; the shapes are then empty.
        std::string read(const std::string& path, const label nModes);

        //- The number of modes
        label nModes() const
        {
            return shapes_.size();
        }

        //- The structural points
        const pointField& points() const
        {
            return points_;
        }

        //- Mode i's displacement at the structural points
        const vectorField& shape(const label i) const
        {
            return shapes_[i];
        }

        //- The file's line of structural point k
        label line(const label k) const
        {
            return lines_[k];
        }

        //- The ties from other points to the structural points (made from
        //  points()); refusal() of it is "" after a successful read().
        //  The caller owns it.
        korvoNodeTies* makeTies() const;

        //- The shapes at these points through those ties: result[i][k] is
        //  mode i at pts[k].
        List<vectorField> at(const korvoNodeTies& ties, const UList<point>& pts) const;
};


// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

} // End namespace Foam

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

#endif

// ************************************************************************* //
