/*---------------------------------------------------------------------------*\
    korvoBody, its dictionary: every entry checked as the run starts, the
    layout of the nodes, the points the coupled patches share with other
    patches (see korvoBody.H).
\*---------------------------------------------------------------------------*/

#include "korvoBody.H"
#include "Time.H"
#include "syncTools.H"
#include "fixedValuePointPatchFields.H"

#include <cmath>
#include <unordered_set>
#include <vector>

namespace
{

using Foam::korvoConnection;

// The entries a korvoCoupling dictionary may hold: its own and those of
// every function object that leave it running in every time step.
const char* const knownEntries[] =
{
    "type", "libs", "host", "port", "connectTimeout", "patches",
    "centreOfRotation", "orientation", "p", "U", "rho", "rhoInf", "pRef",
    "nodes", "rotation", "referenceNode", "referenceRotation", "clamp", "poseTolerance",
    "enabled", "log", "region", "writeControl", "writeInterval"
};

// Function-object entries that would skip time steps: the solver's steps
// would go unclosed.
const char* const everyStepEntries[] =
{
    "executeControl", "executeInterval", "timeStart", "timeEnd"
};

// The form an entry names; -1 for a name that is none of them.
int formOf(const Foam::word& w, bool noneAllowed)
{
    if (w == "matrix") return korvoConnection::rotMatrix;
    if (w == "vector") return korvoConnection::rotVector;
    if (w == "euler123") return korvoConnection::rotEuler123;
    if (w == "none" && noneAllowed) return korvoConnection::rotNone;
    return -1;
}

} // End anonymous namespace


// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

void Foam::korvoBody::readDict(const dictionary& dict)
{
    const word& n = couplingName_;

    for (const entry& e : dict)
    {
        for (const char* k : everyStepEntries)
        {
            if (e.keyword() == k)
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": '" << k << "' not allowed:"
                    << " the coupling runs in every time step" << exit(FatalIOError);
            }
        }
        bool known = false;
        for (const char* k : knownEntries)
        {
            known = known || e.keyword() == k;
        }
        if (!known)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": unknown entry '" << e.keyword()
                << "'" << exit(FatalIOError);
        }
    }

    if (!dict.found("host"))
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": entry 'host' missing (the solver's"
            << " address, e.g. \"127.0.0.1\")" << exit(FatalIOError);
    }
    {
        ITstream& is = dict.lookup("host");
        const token t(is);
        if (!t.isStringType() || t.stringToken().empty())
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": host must be a name or an"
                << " address in quotes, e.g. \"127.0.0.1\"" << exit(FatalIOError);
        }
        host_ = t.stringToken();
    }

    if (!dict.found("port"))
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": entry 'port' missing (the port the"
            << " solver listens on)" << exit(FatalIOError);
    }
    {
        ITstream& is = dict.lookup("port");
        const token t(is);
        if (!t.isLabel() || t.labelToken() < 1 || t.labelToken() > 65535)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": port must be a whole number"
                << " from 1 to 65535, not " << t << exit(FatalIOError);
        }
        port_ = t.labelToken();
    }

    connectTimeout_ = 10;
    if (dict.found("connectTimeout"))
    {
        ITstream& is = dict.lookup("connectTimeout");
        const token t(is);
        if (!t.isLabel() || t.labelToken() < 0 || t.labelToken() > 86400)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": connectTimeout must be whole"
                << " seconds from 0 to 86400, not " << t << exit(FatalIOError);
        }
        connectTimeout_ = t.labelToken();
    }

    if (!dict.found("patches"))
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": entry 'patches' missing (the"
            << " body's patches)" << exit(FatalIOError);
    }
    patches_ = dict.get<wordRes>("patches");
    if (patches_.empty())
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": patches is empty" << exit(FatalIOError);
    }
    const polyBoundaryMesh& pbm = mesh_.boundaryMesh();
    for (const wordRe& w : patches_)
    {
        if (pbm.patchSet(wordRes(1, w), false).empty())
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": patches: no patch matches "
                << w << "; the mesh has " << pbm.names() << exit(FatalIOError);
        }
    }
    patchSet_ = pbm.patchSet(patches_, false);

    findSharedPoints(dict);

    surfaceBox_ = boundBox::invertedBox;
    for (const label patchi : patchSet_)
    {
        const polyPatch& pp = pbm[patchi];
        surfaceBox_.add(pointField(mesh_.points(), pp.meshPoints()));
    }
    surfaceBox_.reduce();
    poseTolerance_ = 0.01*surfaceBox_.mag();
    if (dict.found("poseTolerance"))
    {
        ITstream& is = dict.lookup("poseTolerance");
        const token t(is);
        if (!t.isNumber() || !(t.number() > 0) || is.size() != 1)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": poseTolerance must be a positive"
                << " length, not " << t << exit(FatalIOError);
        }
        poseTolerance_ = t.number();
    }
    readNodes(dict);
    firstPatch_ = min(patchSet_.toc());

    if (!layout_.refnode)
    {
        if (dict.found("centreOfRotation") || dict.found("orientation"))
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": centreOfRotation and orientation"
                << " are the reference node's: not allowed with referenceNode no"
                << exit(FatalIOError);
        }
    }
    else if (!dict.found("centreOfRotation"))
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": entry 'centreOfRotation' missing"
            << " (the reference node's position at t = 0)" << exit(FatalIOError);
    }
    x0_ = layout_.refnode ? dict.get<vector>("centreOfRotation") : vector::zero;

    R0_ = dict.lookupOrDefault<tensor>("orientation", tensor::I);
    {
        const scalar err = mag((R0_ & R0_.T()) - tensor::I);
        if (err > 1e-9 || det(R0_) <= 0)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": orientation must be a rotation"
                << " matrix (orthonormal, determinant 1), not " << R0_
                << exit(FatalIOError);
        }
    }

    pName_ = dict.lookupOrDefault<word>("p", "p");
    UName_ = dict.lookupOrDefault<word>("U", "U");
    rhoName_ = dict.lookupOrDefault<word>("rho", "rhoInf");
    rhoInf_ = 1;
    if (rhoName_ == "rhoInf")
    {
        if (!dict.found("rhoInf"))
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": entry 'rhoInf' missing (the"
                << " density of the incompressible flow; or give rho, the"
                << " density field)" << exit(FatalIOError);
        }
        rhoInf_ = dict.get<scalar>("rhoInf");
        if (!(rhoInf_ > 0))
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": rhoInf must be positive, not "
                << rhoInf_ << exit(FatalIOError);
        }
    }
    pRef_ = dict.lookupOrDefault<scalar>("pRef", 0);

    // The protocol carries no time: both sides must take the same steps.
    const dictionary& cd = mesh_.time().controlDict();
    if (cd.lookupOrDefault<bool>("adjustTimeStep", false))
    {
        FatalIOErrorInFunction(cd)
            << "korvoCoupling " << n << ": adjustTimeStep must be off: the"
            << " coupling carries no time, so OpenFOAM and the solver must"
            << " take the same fixed time step" << exit(FatalIOError);
    }
}


void Foam::korvoBody::readNodes(const dictionary& dict)
{
    const word& n = couplingName_;

    layout_.nNodes = 0;
    layout_.labels.clear();
    if (dict.found("nodes"))
    {
        ITstream& is = dict.lookup("nodes");
        if (is.size() == 1)
        {
            const token t(is);
            if (!t.isLabel() || t.labelToken() < 1)
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": nodes must be the count of the"
                    << " solver's nodes (1 or more) or the list of their labels,"
                    << " not " << t << exit(FatalIOError);
            }
            layout_.nNodes = t.labelToken();
        }
        else
        {
            // Labels run to 4294967295, past OpenFOAM's label: a number
            // that does not fit one comes as a scalar token.
            label at = 0;
            if (is.size() > 2 && is[0].isLabel() && is[1].isPunctuation()
             && is[1].pToken() == token::BEGIN_LIST)
            {
                at = 1;     // the count of OpenFOAM's list form, N(...)
            }
            const label last = is.size() - 1;
            if
            (
                !is[at].isPunctuation() || is[at].pToken() != token::BEGIN_LIST
             || !is[last].isPunctuation() || is[last].pToken() != token::END_LIST
            )
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": nodes must be the count of the"
                    << " solver's nodes (1 or more) or the list of their labels,"
                    << " not " << is << exit(FatalIOError);
            }
            std::vector<uint32_t> labels;
            std::unordered_set<uint32_t> seen;
            for (label i = at + 1; i < last; ++i)
            {
                const token& t = is[i];
                const double v = t.isLabel() ? double(t.labelToken())
                               : t.isNumber() ? double(t.number()) : -0.5;
                if (!t.isNumber() || v != std::floor(v) || v < 0 || v > 4294967295.0)
                {
                    FatalIOErrorInFunction(dict)
                        << "korvoCoupling " << n << ": node label " << t
                        << " out of range (0 to 4294967295)" << exit(FatalIOError);
                }
                const uint32_t l = static_cast<uint32_t>(v);
                if (!seen.insert(l).second)
                {
                    FatalIOErrorInFunction(dict)
                        << "korvoCoupling " << n << ": node label " << l
                        << " listed twice in nodes" << exit(FatalIOError);
                }
                labels.push_back(l);
            }
            if (labels.empty())
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": nodes is an empty list"
                    << exit(FatalIOError);
            }
            if (at == 1 && is[0].labelToken() != label(labels.size()))
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": nodes says " << is[0].labelToken()
                    << " labels and lists " << labels.size() << exit(FatalIOError);
            }
            layout_.labels.setSize(label(labels.size()));
            forAll(layout_.labels, i)
            {
                layout_.labels[i] = labels[i];
            }
            layout_.nNodes = label(layout_.labels.size());
        }
    }

    layout_.rot = korvoConnection::rotNone;
    if (dict.found("rotation"))
    {
        const word w(dict.get<word>("rotation"));
        const int f = formOf(w, true);
        if (!nodal() || f < 0)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": rotation "
                << (nodal() ? "must be matrix, vector, euler123 or none, not " + w
                            : string("is the nodes' orientation: it needs nodes")).c_str()
                << exit(FatalIOError);
        }
        layout_.rot = korvoConnection::rotationForm(f);
    }
    else if (nodal())
    {
        layout_.rot = korvoConnection::rotMatrix;
    }

    layout_.refnode = dict.lookupOrDefault<bool>("referenceNode", !nodal());
    if (!layout_.refnode && !nodal())
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": referenceNode no needs nodes (a body"
            << " without nodes moves with the reference node)" << exit(FatalIOError);
    }

    layout_.refRot = layout_.rot == korvoConnection::rotNone ? korvoConnection::rotMatrix : layout_.rot;
    if (dict.found("referenceRotation"))
    {
        const word w(dict.get<word>("referenceRotation"));
        const int f = formOf(w, false);
        if (!layout_.refnode || f < 0)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": referenceRotation "
                << (layout_.refnode ? "must be matrix, vector or euler123, not " + w
                             : string("needs the reference node (referenceNode yes)")).c_str()
                << exit(FatalIOError);
        }
        layout_.refRot = korvoConnection::rotationForm(f);
    }

    // The kit exchanges each direction's node block in one piece whose size
    // is a 32-bit count of bytes.
    if (nodal())
    {
        const unsigned long long perNode =
            8ull*(layout_.rot == korvoConnection::rotNone ? 6 : layout_.rot == korvoConnection::rotMatrix ? 18 : 12) + (layout_.labels.empty() ? 0 : 4);
        const unsigned long long most = (4294967295ull - 4)/perNode;
        if (static_cast<unsigned long long>(layout_.nNodes) > most)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": nodes " << layout_.nNodes << " is more than"
                << " the kit exchanges in one block with this layout (at most "
                << label(most) << " nodes)" << exit(FatalIOError);
        }
    }

    xn_.setSize(layout_.nNodes, vector::zero);
    Rn_.setSize(layout_.nNodes, tensor::I);
    Fn_.setSize(layout_.nNodes, vector::zero);
    Mn_.setSize(layout_.nNodes, vector::zero);
    const label nPatches = mesh_.boundaryMesh().size();
    pointTies_.setSize(nPatches);
    faceTies_.setSize(nPatches);
    p0_.setSize(nPatches);
}


void Foam::korvoBody::findSharedPoints(const dictionary& dict)
{
    const word& n = couplingName_;
    const polyBoundaryMesh& pbm = mesh_.boundaryMesh();
    const wordRes clamp(dict.lookupOrDefault<wordRes>("clamp", wordRes()));
    for (const wordRe& w : clamp)
    {
        const labelHashSet match(pbm.patchSet(wordRes(1, w), false));
        if (match.empty())
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": clamp: no patch matches "
                << w << "; the mesh has " << pbm.names() << exit(FatalIOError);
        }
        for (const label q : match)
        {
            if (patchSet_.found(q))
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": clamp: patch " << pbm[q].name()
                    << " is one of the coupling's patches" << exit(FatalIOError);
            }
        }
    }
    clampSet_ = pbm.patchSet(clamp, false);

    // Points of the coupled patches, over all ranks (a point on a processor
    // boundary may lie on the coupled patch on one side only).
    boolList onCoupled(mesh_.points().size());
    onCoupled = false;
    for (const label patchi : patchSet_)
    {
        if (polyPatch::constraintType(pbm[patchi].type()))
        {
            continue;   // moved by its constraint, not the coupling
        }
        for (const label p : pbm[patchi].meshPoints())
        {
            onCoupled[p] = true;
        }
    }
    syncTools::syncPointList(mesh_, onCoupled, orEqOp<bool>(), false);
    const bitSet master(syncTools::getMasterPoints(mesh_));

    // Every other patch that is not a constraint (empty, symmetry,
    // processor, ...: pointConstraints settles those) and touches them.
    clamped_.resize(mesh_.nPoints());
    forAll(pbm, q)
    {
        if (patchSet_.found(q) || polyPatch::constraintType(pbm[q].type()))
        {
            continue;
        }
        boolList onOther(onCoupled);
        onOther = false;
        for (const label p : pbm[q].meshPoints())
        {
            onOther[p] = true;
        }
        syncTools::syncPointList(mesh_, onOther, orEqOp<bool>(), false);
        label shared = 0;
        forAll(onOther, p)
        {
            if (onOther[p] && onCoupled[p])
            {
                shared += master.test(p) ? 1 : 0;
                if (clampSet_.found(q))
                {
                    clamped_.set(p);
                }
            }
        }
        reduce(shared, sumOp<label>());
        if (shared == 0)
        {
            continue;
        }
        if (!clampSet_.found(q))
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": " << shared << " points of the coupled"
                << " patches lie on patch " << pbm[q].name() << " too: which condition"
                << " moves them would follow the order of the patches (and either way"
                << " the cells there fold); name " << pbm[q].name() << " in clamp to"
                << " hold them still (a clamped edge), or keep the patches apart"
                << exit(FatalIOError);
        }
        Info<< "korvoCoupling " << n << ": " << shared << " points of the coupled patches"
            << " lie on patch " << pbm[q].name() << " too: clamped (clamp), held still"
            << " by the coupling and by " << pbm[q].name() << "'s fixedValue 0 in"
            << " pointDisplacement" << endl;
    }
}


void Foam::korvoBody::checkClamp(const pointVectorField& pd)
{
    if (clampChecked_)
    {
        return;
    }
    clampChecked_ = true;
    for (const label q : clampSet_)
    {
        const pointPatchVectorField& pf = pd.boundaryField()[q];
        bool held = isA<fixedValuePointPatchVectorField>(pf);
        if (held)
        {
            const vectorField& v = refCast<const fixedValuePointPatchVectorField>(pf);
            const labelList& mp = pf.patch().meshPoints();
            forAll(mp, i)
            {
                held = held && (!clamped_.test(mp[i]) || mag(v[i]) == 0);
            }
        }
        if (!returnReduce(held, andOp<bool>()))
        {
            FatalErrorInFunction
                << "korvoCoupling " << couplingName_ << ": patch " << pf.patch().name()
                << " is in clamp but " << pd.name() << " has " << pf.type() << " there:"
                << " a clamped edge needs fixedValue 0 on it, so that both conditions"
                << " hold its points still" << exit(FatalError);
        }
    }
}


// ************************************************************************* //
