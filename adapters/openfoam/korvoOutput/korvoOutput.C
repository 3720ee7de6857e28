/*---------------------------------------------------------------------------*\
    korvoOutput: the coupled body's postProcessing files, log lines and VTK
    series (see korvoOutput.H).
\*---------------------------------------------------------------------------*/

#include "korvoOutput.H"
#include "Time.H"
#include "Pstream.H"
#include "OSspecific.H"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>

namespace
{

// Doubles as text that reads back to the same double, in the fewest of
// 15 or 17 digits (0.03, not 0.029999999999999999).
void putReal(std::ostream& os, const double v)
{
    if (std::isfinite(v))
    {
        std::ostringstream s;
        s << std::setprecision(15) << v;
        if (std::strtod(s.str().c_str(), nullptr) != v)
        {
            s.str("");
            s << std::setprecision(17) << v;
        }
        os << s.str();
    }
    else
    {
        os << "nan";
    }
}

// A frame's file name: the step with at least six digits, as the kit's
// record converter numbers them.
std::string frameName(const std::string& name, const Foam::label step)
{
    std::ostringstream os;
    os << name << "_" << std::setw(6) << std::setfill('0') << step << ".vtp";
    return os.str();
}

} // End anonymous namespace


// * * * * * * * * * * * * * * * * Constructors  * * * * * * * * * * * * * * //

Foam::korvoOutput::korvoOutput
(
    const fvMesh& mesh,
    const word& name,
    const dictionary& dict,
    const korvoConnection::layout& l
)
:
    functionObjects::writeFile(mesh, name, name, true),
    mesh_(mesh),
    name_(name),
    layout_(l),
    log_(dict.getOrDefault<bool>("log", true)),
    writeVTK_(dict.getOrDefault<bool>("writeVTK", false)),
    debug_(dict.getOrDefault<bool>("debug", false)),
    havePose_(false),
    x0_(Zero),
    opened_(false)
{
    if (writeVTK_)
    {
        readSeries();
    }
}


// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

void Foam::korvoOutput::openFiles()
{
    opened_ = true;
    if (!Pstream::master())
    {
        return;
    }
    const word rot("R_xx R_xy R_xz R_yx R_yy R_yz R_zx R_zy R_zz");
    if (layout_.refnode)
    {
        poseFile_ = createFile("pose");
        OFstream& os = poseFile_();
        writeHeader(os, "Pose of the reference node (the solver's), at the end of each coupled step");
        writeHeader(os, "Units: Time [s], x [m], R [-] (orientation, row by row: columns are the"
            " node's axes), v [m/s], omega [rad/s]");
        writeCommented(os, "Time");
        os << tab << "step" << tab << "x_x x_y x_z" << tab << rot.c_str() << tab << "v_x v_y v_z"
           << tab << "omega_x omega_y omega_z" << endl;

        loadsFile_ = createFile("loads");
        OFstream& ls = loadsFile_();
        writeHeader(ls, "Loads sent to the solver for the reference node, at the end of each coupled step");
        writeHeader(ls, "Units: Time [s], F [N], M [N m] (about the reference node's position)");
        writeCommented(ls, "Time");
        ls << tab << "step" << tab << "F_x F_y F_z" << tab << "M_x M_y M_z" << endl;
    }
    if (layout_.nNodes > 0)
    {
        nodeLoadsFile_ = createFile("nodeLoads");
        OFstream& ns = nodeLoadsFile_();
        writeHeader(ns, "Loads sent to the solver for each node, at the end of each coupled step");
        writeHeader(ns, "Units: Time [s], F [N], M [N m] (about the node's position)");
        writeHeader(ns, "One line per step: for node k (0 based, in the solver's order)"
            " F<k>_x F<k>_y F<k>_z M<k>_x M<k>_y M<k>_z");
        if (!layout_.labels.empty())
        {
            OStringStream labels;
            for (label k = 0; k < layout_.nNodes; ++k)
            {
                labels << (k ? " " : "") << label(layout_.labels[k]);
            }
            writeHeader(ns, "Labels of nodes 0.." + Foam::name(layout_.nNodes - 1) + ": " + labels.str());
        }
        writeCommented(ns, "Time");
        ns << tab << "step";
        for (label k = 0; k < layout_.nNodes; ++k)
        {
            const word n(Foam::name(k));
            ns << tab << ("F" + n + "_x F" + n + "_y F" + n + "_z").c_str()
               << tab << ("M" + n + "_x M" + n + "_y M" + n + "_z").c_str();
        }
        ns << endl;
    }
    if (layout_.nModes > 0)
    {
        modesFile_ = createFile("modes");
        OFstream& ms = modesFile_();
        writeHeader(ms, "Modal coordinates received and generalised forces sent, at the end of each coupled step");
        writeHeader(ms, "Units: Time [s], q [-] (coordinate of mode k), qp [1/s] (its rate), p [N m]"
            " (generalised force: the work of the loads on mode k's shape per unit q)");
        writeCommented(ms, "Time");
        ms << tab << "step";
        for (const char* what : {"q", "qp", "p"})
        {
            ms << tab;
            for (label k = 0; k < layout_.nModes; ++k)
            {
                ms << (k ? " " : "") << what << k;
            }
        }
        ms << endl;
    }
}


void Foam::korvoOutput::pose(const korvoConnection::poses& p)
{
    if (!havePose_)
    {
        x0_ = p.x;
        xn0_ = p.xn;
    }
    pose_ = p;
    havePose_ = true;
}


void Foam::korvoOutput::loads
(
    const label step,
    const label iter,
    const bool last,
    const vector& F,
    const vector& M,
    const UList<vector>& Fn,
    const UList<vector>& Mn,
    const UList<scalar>& pm
)
{
    if (log_)
    {
        Info<< "korvoCoupling " << name_ << ": step " << step
            << " iteration " << iter << (last ? " (step end)" : "")
            << ": force " << F << " moment " << M;
        if (layout_.nNodes > 0)
        {
            Info<< " (" << layout_.nNodes << " nodes: force " << sum(Fn) << ")";
        }
        if (layout_.nModes > 0)
        {
            Info<< " (" << layout_.nModes << " modes: q " << pose_.q << ", p " << pm << ")";
        }
        Info<< endl;
    }
    if (!last)
    {
        return;
    }
    if (!opened_)
    {
        openFiles();
    }
    if (Pstream::master())
    {
        auto put = [this](OFstream& os, const vector& v)
        {
            os << tab << v.x() << token::SPACE << v.y() << token::SPACE << v.z();
        };
        if (poseFile_.valid())
        {
            OFstream& os = poseFile_();
            writeCurrentTime(os);
            os << tab << step;
            put(os, pose_.x);
            os << tab;
            for (direction i = 0; i < 9; ++i)
            {
                os << (i ? " " : "") << pose_.R[i];
            }
            put(os, pose_.xp);
            put(os, pose_.omega);
            os << endl;
        }
        if (loadsFile_.valid())
        {
            OFstream& os = loadsFile_();
            writeCurrentTime(os);
            os << tab << step;
            put(os, F);
            put(os, M);
            os << endl;
        }
        if (modesFile_.valid())
        {
            OFstream& os = modesFile_();
            writeCurrentTime(os);
            os << tab << step;
            const UList<scalar>* values[] = {&pose_.q, &pose_.qp, &pm};
            for (const UList<scalar>* v : values)
            {
                os << tab;
                forAll(*v, k)
                {
                    os << (k ? " " : "") << (*v)[k];
                }
            }
            os << endl;
        }
        if (nodeLoadsFile_.valid())
        {
            OFstream& os = nodeLoadsFile_();
            writeCurrentTime(os);
            os << tab << step;
            forAll(Fn, k)
            {
                put(os, Fn[k]);
                put(os, Mn[k]);
            }
            os << endl;
        }
    }
    if (writeVTK_)
    {
        writeFrame(step, iter + 1, F, M, Fn, Mn, pm);
    }
}


void Foam::korvoOutput::readSeries()
{
    // A restart keeps the frames before the time it starts from; later
    // ones (of the run it replaces) are dropped from the list.
    if (!Pstream::master())
    {
        return;
    }
    const fileName pvd(mesh_.time().globalPath()/"VTK"/(name_ + ".pvd"));
    std::ifstream is(pvd.c_str());
    const scalar start = mesh_.time().startTime().value();
    const scalar eps = 1e-9*max(mag(mesh_.time().deltaTValue()), SMALL);
    std::string line;
    while (std::getline(is, line))
    {
        const auto t = line.find("timestep=\"");
        const auto f = line.find("file=\"");
        if (t == std::string::npos || f == std::string::npos)
        {
            continue;
        }
        const auto te = line.find('"', t + 10);
        const auto fe = line.find('"', f + 6);
        if (te == std::string::npos || fe == std::string::npos)
        {
            continue;
        }
        const double time = std::strtod(line.substr(t + 10, te - t - 10).c_str(), nullptr);
        if (time <= start + eps)
        {
            frames_.emplace_back(time, line.substr(f + 6, fe - f - 6));
        }
    }
}


void Foam::korvoOutput::writeFrame
(
    const label step,
    const label iterations,
    const vector& F,
    const vector& M,
    const UList<vector>& Fn,
    const UList<vector>& Mn,
    const UList<scalar>& pm
)
{
    if (!Pstream::master())
    {
        return;
    }
    const fileName dir(mesh_.time().globalPath()/"VTK"/name_);
    mkDir(dir);
    const std::string file(frameName(name_, step));
    // The time as OpenFOAM names its folders (and foamToVTK its frames),
    // so that the flow's frame of a time and this one meet in ParaView.
    const scalar t = readScalar(mesh_.time().timeName());
    const label n = layout_.nNodes;
    const label count = n + (layout_.refnode ? 1 : 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Point k < n is node k, the last (with the reference node) is it.
    auto at = [&](const label k, const vector& ref, const UList<vector>& nodes)
    {
        return k < n ? (k < nodes.size() ? nodes[k] : vector(nan, nan, nan)) : ref;
    };

    std::ostringstream os;
    auto vec = [&](const vector& v)
    {
        putReal(os, v.x());
        os << " ";
        putReal(os, v.y());
        os << " ";
        putReal(os, v.z());
        os << "\n";
    };
    auto vectors = [&](const char* name, const vector& ref, const UList<vector>& nodes)
    {
        os << "<DataArray type=\"Float64\" Name=\"" << name
           << "\" NumberOfComponents=\"3\" format=\"ascii\">\n";
        for (label k = 0; k < count; ++k)
        {
            vec(at(k, ref, nodes));
        }
        os << "</DataArray>\n";
    };

    os << "<?xml version=\"1.0\"?>\n"
       << "<VTKFile type=\"PolyData\" version=\"0.1\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n"
       << "<PolyData>\n"
       << "<FieldData>\n"
       << "<DataArray type=\"Float64\" Name=\"TimeValue\" NumberOfTuples=\"1\" format=\"ascii\">";
    putReal(os, t);
    os << "</DataArray>\n"
       << "<DataArray type=\"Int64\" Name=\"step\" NumberOfTuples=\"1\" format=\"ascii\">" << step
       << "</DataArray>\n"
       << "<DataArray type=\"Int64\" Name=\"iterations\" NumberOfTuples=\"1\" format=\"ascii\">"
       << iterations << "</DataArray>\n";
    if (layout_.nModes > 0)
    {
        // One value per mode, as the kit's converter has them.
        const std::pair<const char*, const UList<scalar>*> modal[] =
            {{"q", &pose_.q}, {"qp", &pose_.qp}, {"p", &pm}};
        for (const auto& m : modal)
        {
            os << "<DataArray type=\"Float64\" Name=\"" << m.first << "\" NumberOfTuples=\""
               << m.second->size() << "\" format=\"ascii\">";
            forAll(*m.second, k)
            {
                os << (k ? " " : "");
                putReal(os, (*m.second)[k]);
            }
            os << "</DataArray>\n";
        }
    }
    os << "</FieldData>\n"
       << "<Piece NumberOfPoints=\"" << count << "\" NumberOfVerts=\"" << count << "\">\n"
       << "<Points>\n";
    vectors("Points", pose_.x, pose_.xn);
    os << "</Points>\n"
       << "<Verts>\n"
       << "<DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n";
    for (label k = 0; k < count; ++k)
    {
        os << k << "\n";
    }
    os << "</DataArray>\n"
       << "<DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">\n";
    for (label k = 0; k < count; ++k)
    {
        os << k + 1 << "\n";
    }
    os << "</DataArray>\n"
       << "</Verts>\n"
       << "<PointData>\n"
       << "<DataArray type=\"Int64\" Name=\"node\" format=\"ascii\">\n";
    for (label k = 0; k < count; ++k)
    {
        os << (k < n ? k : -1) << "\n";
    }
    os << "</DataArray>\n";
    if (!layout_.labels.empty())
    {
        // The reference node has no label: -1.
        os << "<DataArray type=\"Int64\" Name=\"label\" format=\"ascii\">\n";
        for (label k = 0; k < count; ++k)
        {
            os << (k < n ? static_cast<long long>(layout_.labels[k]) : -1LL) << "\n";
        }
        os << "</DataArray>\n";
    }
    List<vector> dn(pose_.xn.size());
    forAll(dn, k)
    {
        dn[k] = pose_.xn[k] - (k < xn0_.size() ? xn0_[k] : pose_.xn[k]);
    }
    vectors("displacement", pose_.x - x0_, dn);
    // Column by column, as the record and VTK's tensor glyphs hold them.
    const bool nodeRot = layout_.rot != korvoConnection::rotNone;
    os << "<DataArray type=\"Float64\" Name=\"rotation\" NumberOfComponents=\"9\" format=\"ascii\">\n";
    for (label k = 0; k < count; ++k)
    {
        const bool have = k >= n || (nodeRot && k < pose_.Rn.size());
        const tensor R(k < n ? (have ? pose_.Rn[k] : tensor::I) : pose_.R);
        for (direction j = 0; j < 3; ++j)
        {
            for (direction i = 0; i < 3; ++i)
            {
                putReal(os, have ? R(i, j) : nan);
                os << (i == 2 && j == 2 ? "\n" : " ");
            }
        }
    }
    os << "</DataArray>\n";
    // Nodes without orientation have no angular velocity: NaN.
    vectors("velocity", pose_.xp, pose_.xpn);
    vectors("angular_velocity", pose_.omega, pose_.omegan);
    vectors("force", F, Fn);
    vectors("moment", M, Mn);
    os << "</PointData>\n"
       << "</Piece>\n"
       << "</PolyData>\n"
       << "</VTKFile>\n";

    writeWhole(dir/file, os.str());

    const std::string rel(name_ + "/" + file);
    for (auto it = frames_.begin(); it != frames_.end();)
    {
        it = (it->second == rel || it->first >= t) ? frames_.erase(it) : it + 1;
    }
    frames_.emplace_back(t, rel);
    writeSeries();
}


void Foam::korvoOutput::writeSeries() const
{
    std::ostringstream os;
    os  << "<?xml version=\"1.0\"?>\n"
        << "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
        << "  <Collection>\n";
    for (const auto& f : frames_)
    {
        os  << "    <DataSet timestep=\"";
        putReal(os, f.first);
        os  << "\" group=\"\" part=\"0\" file=\"" << f.second << "\"/>\n";
    }
    os  << "  </Collection>\n"
        << "</VTKFile>\n";
    writeWhole(mesh_.time().globalPath()/"VTK"/(name_ + ".pvd"), os.str());
}


void Foam::korvoOutput::writeWhole(const fileName& path, const std::string& text) const
{
    // Written aside, then renamed: a reader (ParaView following the
    // series) finds each file whole or not at all.
    const fileName part(path + ".part");
    {
        std::ofstream out(part.c_str());
        out << text;
        out.close();
        if (!out)
        {
            FatalErrorInFunction
                << "korvoCoupling " << name_ << ": cannot write " << path << exit(FatalError);
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0)
    {
        FatalErrorInFunction
            << "korvoCoupling " << name_ << ": cannot write " << path << exit(FatalError);
    }
}


// ************************************************************************* //
