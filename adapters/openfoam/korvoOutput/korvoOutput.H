/*---------------------------------------------------------------------------*\
Class
    Foam::korvoOutput

Description
    What a coupled body writes for its user, as OpenFOAM's function objects
    do: one line per coupled step in postProcessing/<name>/<startTime>/

        pose.dat        the reference node's pose and velocities
        loads.dat       the reference node's force and moment sent
        nodeLoads.dat   each node's force and moment sent (with nodes)
        modes.dat       the modal coordinates and their rates received and
                        the generalised forces sent (with modes)

    each with a commented header naming the columns and their units (a run
    restarted from a later time writes into that time's folder, as the
    forces function object does); the log's line of every exchange's loads
    (`log true`, the default); and, with `writeVTK true`, the structure as
    a VTK PolyData series in the case's VTK/ folder: VTK/<name>.pvd and a
    frame per step in VTK/<name>/<name>_<step>.vtp, points and arrays as
    the kit's record converter (korvo.vtk) writes them, so that both open
    alike in ParaView.  Only the master rank writes; every rank has the
    same poses and the master's loads are the ones sent.  The frames are
    ASCII XML written here: OpenFOAM's own VTK writers write meshes and
    fields, and keep their series as .series, not as the .pvd the kit's
    converter writes.

    The step's line holds its last iteration: the pose the step ended in
    and the loads that closed it.

SourceFiles
    korvoOutput.C

\*---------------------------------------------------------------------------*/

#ifndef korvoOutput_H
#define korvoOutput_H

#include "fvMesh.H"
#include "writeFile.H"
#include "OFstream.H"
#include "korvoConnection.H"

#include <utility>
#include <vector>

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

namespace Foam
{

/*---------------------------------------------------------------------------*\
                         Class korvoOutput Declaration
\*---------------------------------------------------------------------------*/

class korvoOutput
:
    public functionObjects::writeFile
{
    // Private Data

        const fvMesh& mesh_;
        const word name_;                   // the coupling's name
        const korvoConnection::layout layout_;
        bool log_;                          // the loads' lines in the log
        bool writeVTK_;                     // the structure's VTK series
        bool debug_;                        // the library's trace lines

        autoPtr<OFstream> poseFile_;
        autoPtr<OFstream> loadsFile_;
        autoPtr<OFstream> nodeLoadsFile_;
        autoPtr<OFstream> modesFile_;

        korvoConnection::poses pose_;       // the last pose taken
        bool havePose_;
        List<vector> xn0_;                  // the nodes' first positions
        vector x0_;                         // the reference node's first
        bool opened_;                       // the .dat files made

        //- The .pvd's frames so far: time and file (relative to VTK/)
        std::vector<std::pair<scalar, std::string>> frames_;


    // Private Member Functions

        //- Master: makes the .dat files of the layout with their headers.
        void openFiles();

        //- Master: the frames an earlier run listed up to the start time.
        void readSeries();

        //- Master: the step's frame, then the .pvd (FatalError when a
        //  file cannot be written).
        void writeFrame
        (
            const label step,
            const label iterations,
            const vector& F,
            const vector& M,
            const UList<vector>& Fn,
            const UList<vector>& Mn,
            const UList<scalar>& pm
        );
        void writeSeries() const;
        //- path with text, whole or not at all (FatalError when it cannot)
        void writeWhole(const fileName& path, const std::string& text) const;


public:

    // Constructors

        //- Reads log, writeVTK and debug from the coupling's dictionary
        //  (FatalIOError for a value that is not a switch); the files are
        //  made as the first step ends.
        korvoOutput
        (
            const fvMesh& mesh,
            const word& name,
            const dictionary& dict,
            const korvoConnection::layout& l
        );

        korvoOutput(const korvoOutput&) = delete;
        void operator=(const korvoOutput&) = delete;


    // Member Functions

        //- The library's trace lines go to the log (the `debug` entry).
        bool debug() const { return debug_; }

        //- Keeps the poses of the iteration just opened.
        void pose(const korvoConnection::poses& p);

        //- The loads of iteration iter of step just sent (pm: the
        //  generalised forces of a modal coupling): their log line and,
        //  when last closed the step, the step's lines and frame.
        void loads
        (
            const label step,
            const label iter,
            const bool last,
            const vector& F,
            const vector& M,
            const UList<vector>& Fn,
            const UList<vector>& Mn,
            const UList<scalar>& pm
        );
};


// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

} // End namespace Foam

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

#endif

// ************************************************************************* //
