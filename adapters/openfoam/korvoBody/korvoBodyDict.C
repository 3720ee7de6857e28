/*---------------------------------------------------------------------------*\
    korvoBody, its dictionary: every entry checked as the run starts, the
    layout of the nodes, the points the coupled patches share with other
    patches (see korvoBody.H).
\*---------------------------------------------------------------------------*/

#include "korvoBody.H"
#include "Time.H"
#include "syncTools.H"
#include "fixedValuePointPatchFields.H"

#include "Enum.H"
#include "MinMax.H"
#include "HashSet.H"
#include "DynamicList.H"
#include "OStringStream.H"

#include <cmath>

namespace
{

using namespace Foam;

// The entries a korvoCoupling dictionary may hold: its own and those of
// every function object that leave it running in every time step.
const wordHashSet knownEntries
({
    "type", "libs", "host", "port", "connectTimeout", "patches",
    "centreOfRotation", "orientation", "p", "U", "rho", "rhoInf", "pRef",
    "nodes", "rotation", "referenceNode", "referenceRotation", "clamp", "poseTolerance",
    "modes", "modeShapes",
    "enabled", "log", "region", "writeControl", "writeInterval"
});

// Function-object entries that would skip time steps: the solver's steps
// would go unclosed.
const wordHashSet everyStepEntries
({
    "executeControl", "executeInterval", "timeStart", "timeEnd"
});

// The orientation words of the nodes (and, without none, of the
// reference node).
// The kit's words, and the adapter's own matrix and vector.
const Enum<korvoConnection::rotationForm> rotationNames
({
    {korvoConnection::rotMatrix, "mat"},
    {korvoConnection::rotVector, "theta"},
    {korvoConnection::rotEuler123, "euler123"},
    {korvoConnection::rotNone, "none"},
    {korvoConnection::rotMatrix, "matrix"},
    {korvoConnection::rotVector, "vector"}
});

const auto positive = [](const scalar v) { return v > 0; };

// The coupling's entries through OpenFOAM's own readers: a missing entry,
// one that does not parse as its type or one outside its range is a
// FatalIOError naming the coupling, the entry, what it must be and what
// it is.
class reader
{
    const dictionary& dict_;
    const word& name_;

public:

    reader(const dictionary& dict, const word& name) : dict_(dict), name_(name) {}

    // The entry as written.
    std::string text(const word& key) const
    {
        OStringStream os;
        const ITstream& is = dict_.lookup(key);
        forAll(is, i)
        {
            os << (i ? " " : "") << is[i];
        }
        return os.str();
    }

    [[noreturn]] void fail(const std::string& what) const
    {
        FatalIOErrorInFunction(dict_)
            << "korvoCoupling " << name_ << ": " << what.c_str() << exit(FatalIOError);
        ::abort();
    }

    [[noreturn]] void bad(const word& key, const std::string& must) const
    {
        fail(key + " must be " + must + ", not " + text(key));
    }

    // The entry key as a T for which ok holds, or deflt when absent (with
    // no default: missing, `meaning` says what it is).
    template<class T, class Pred>
    T get
    (
        const word& key,
        const Pred& ok,
        const std::string& must,
        const T* deflt = nullptr,
        const std::string& meaning = ""
    ) const
    {
        if (!dict_.found(key))
        {
            if (deflt)
            {
                return *deflt;
            }
            fail("entry '" + key + "' missing (" + meaning + ")");
        }
        T val;
        bool parsed = true;
        const bool throwing = FatalIOError.throwExceptions();
        try
        {
            val = dict_.get<T>(key);
        }
        catch (const Foam::IOerror&)
        {
            parsed = false;
        }
        FatalIOError.throwExceptions(throwing);
        if (!parsed || !ok(val))
        {
            bad(key, must);
        }
        return val;
    }

    // One of the names, or deflt when absent.
    template<class E>
    E choice(const Foam::word& key, const Enum<E>& names, const E deflt, const std::string& must,
           const bool noneAllowed = true) const
    {
        if (!dict_.found(key))
        {
            return deflt;
        }
        const Foam::word w(get<Foam::word>(key, [](const Foam::word&) { return true; }, must));
        if (!names.found(w) || (!noneAllowed && names.get(w) == korvoConnection::rotNone))
        {
            bad(key, must);
        }
        return names.get(w);
    }
};

} // End anonymous namespace


// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

void Foam::korvoBody::readDict(const dictionary& dict)
{
    const word& n = couplingName_;
    const reader r(dict, n);

    for (const entry& e : dict)
    {
        if (everyStepEntries.found(e.keyword()))
        {
            r.fail("'" + e.keyword() + "' not allowed: the coupling runs in every time step");
        }
        if (!knownEntries.found(e.keyword()))
        {
            r.fail("unknown entry '" + e.keyword() + "'");
        }
    }

    const auto some = [](const string& s) { return !s.empty(); };
    const std::string address("a name or an address in quotes, e.g. \"127.0.0.1\"");
    // A name or a quoted address, never a number.
    if (dict.found("host") && !dict.lookup("host")[0].isStringType())
    {
        r.bad("host", address);
    }
    host_ = r.get<string>("host", some, address, nullptr, "the solver's address, e.g. \"127.0.0.1\"");
    port_ = r.get<label>("port", labelMinMax(1, 65535), "a whole number from 1 to 65535", nullptr,
                         "the port the solver listens on");
    // The kit's default for bindings that wait for their solver.
    const label timeout = 60;
    connectTimeout_ = r.get<label>("connectTimeout", labelMinMax(0, 86400),
                                   "whole seconds from 0 to 86400", &timeout);

    patches_ = r.get<wordRes>("patches", [](const wordRes&) { return true; }, "patch names or"
                              " regular expressions", nullptr, "the body's patches");
    if (patches_.empty())
    {
        r.fail("patches is empty");
    }
    const polyBoundaryMesh& pbm = mesh_.boundaryMesh();
    for (const wordRe& w : patches_)
    {
        if (pbm.patchSet(wordRes(1, w), false).empty())
        {
            OStringStream os;
            os << "patches: no patch matches " << w << "; the mesh has " << pbm.names();
            r.fail(os.str());
        }
    }
    patchSet_ = pbm.patchSet(patches_, false);

    findSharedPoints(dict);

    surfaceBox_ = boundBox::invertedBox;
    for (const label patchi : patchSet_)
    {
        surfaceBox_.add(pointField(mesh_.points(), pbm[patchi].meshPoints()));
    }
    surfaceBox_.reduce();
    const scalar tol = 0.01*surfaceBox_.mag();
    poseTolerance_ = r.get<scalar>("poseTolerance", positive, "a positive length", &tol);

    readModes(dict);
    readNodes(dict);
    firstPatch_ = min(patchSet_.toc());

    if (!layout_.refnode && (dict.found("centreOfRotation") || dict.found("orientation")))
    {
        r.fail("centreOfRotation and orientation are the reference node's: not allowed with"
               " referenceNode no");
    }
    const vector zero(Zero);
    x0_ = r.get<vector>("centreOfRotation", [](const vector&) { return true; }, "a vector",
                        layout_.refnode ? nullptr : &zero, "the reference node's position at t = 0");
    const tensor I(tensor::I);
    R0_ = r.get<tensor>
    (
        "orientation",
        [](const tensor& R) { return mag((R & R.T()) - tensor::I) <= 1e-9 && det(R) > 0; },
        "a rotation matrix (orthonormal, determinant 1)",
        &I
    );
    if (modal())
    {
        checkPlanarShapes(dict);
    }

    const word pDefault("p"), UDefault("U"), rhoDefault("rhoInf");
    const auto anyWord = [](const word&) { return true; };
    pName_ = r.get<word>("p", anyWord, "a field name", &pDefault);
    UName_ = r.get<word>("U", anyWord, "a field name", &UDefault);
    rhoName_ = r.get<word>("rho", anyWord, "a field name or rhoInf", &rhoDefault);
    rhoInf_ = 1;
    if (rhoName_ == "rhoInf")
    {
        rhoInf_ = r.get<scalar>("rhoInf", positive, "positive", nullptr, "the density of the"
                                " incompressible flow; or give rho, the density field");
    }
    const scalar pRef0 = 0;
    pRef_ = r.get<scalar>("pRef", [](const scalar) { return true; }, "a number", &pRef0);

    // The protocol carries no time: both sides must take the same steps.
    const dictionary& cd = mesh_.time().controlDict();
    if (cd.getOrDefault<bool>("adjustTimeStep", false))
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
    const reader r(dict, n);
    const std::string counted("the count of the solver's nodes (1 or more) or the list of their labels");

    layout_.nNodes = 0;
    layout_.labels.clear();
    if (dict.found("nodes"))
    {
        const ITstream& is = dict.lookup("nodes");
        if (is.size() == 1)
        {
            if (!is[0].isLabel() || is[0].labelToken() < 1)
            {
                r.bad("nodes", counted);
            }
            layout_.nNodes = is[0].labelToken();
        }
        else
        {
            // Labels run to 4294967295, past OpenFOAM's label: a number
            // that does not fit one comes as a scalar token, so the list
            // is read token by token.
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
                r.bad("nodes", counted);
            }
            DynamicList<uint32_t> labels;
            HashSet<uint32_t, Hash<uint32_t>> seen;
            for (label i = at + 1; i < last; ++i)
            {
                const token& t = is[i];
                const double v = t.isNumber() ? double(t.number()) : -0.5;
                if (!t.isNumber() || v != std::floor(v) || v < 0 || v > 4294967295.0)
                {
                    OStringStream os;
                    os << "node label " << t << " out of range (0 to 4294967295)";
                    r.fail(os.str());
                }
                const uint32_t l = static_cast<uint32_t>(v);
                if (!seen.insert(l))
                {
                    r.fail("node label " + std::to_string(l) + " listed twice in nodes");
                }
                labels.append(l);
            }
            if (labels.empty())
            {
                r.fail("nodes is an empty list");
            }
            if (at == 1 && is[0].labelToken() != labels.size())
            {
                r.fail("nodes says " + std::to_string(is[0].labelToken()) + " labels and lists "
                       + std::to_string(labels.size()));
            }
            layout_.labels.transfer(labels);
            layout_.nNodes = layout_.labels.size();
        }
    }

    if (!nodal() && dict.found("rotation"))
    {
        r.fail("rotation is the nodes' orientation: it needs nodes");
    }
    layout_.rot = r.choice("rotation", rotationNames,
                         nodal() ? korvoConnection::rotMatrix : korvoConnection::rotNone,
                         "mat, theta, euler123 or none (or matrix, vector)");

    layout_.refnode = dict.getOrDefault<bool>("referenceNode", !flexible());
    if (!layout_.refnode && !flexible())
    {
        r.fail("referenceNode no needs nodes or modes (a body without them moves with the"
               " reference node)");
    }

    if (!layout_.refnode && dict.found("referenceRotation"))
    {
        r.fail("referenceRotation needs the reference node (referenceNode yes)");
    }
    const korvoConnection::rotationForm nodesForm =
        layout_.rot == korvoConnection::rotNone ? korvoConnection::rotMatrix : layout_.rot;
    layout_.refRot = r.choice("referenceRotation", rotationNames, nodesForm,
                            "mat, theta or euler123 (or matrix, vector)", false);
    if (modal() && layout_.refRot != korvoConnection::rotMatrix)
    {
        r.fail("referenceRotation of a modal coupling is mat (the record's only form), not "
               + r.text("referenceRotation"));
    }

    // The kit exchanges each direction's node block in one piece whose size
    // is a 32-bit count of bytes.
    if (nodal())
    {
        const unsigned long long perNode =
            8ull*(layout_.rot == korvoConnection::rotNone ? 6 : layout_.rot == korvoConnection::rotMatrix ? 18 : 12)
          + (layout_.labels.empty() ? 0 : 4);
        const unsigned long long most = (4294967295ull - 4)/perNode;
        if (static_cast<unsigned long long>(layout_.nNodes) > most)
        {
            r.fail("nodes " + std::to_string(layout_.nNodes) + " is more than the kit exchanges in"
                   " one block with this layout (at most " + std::to_string(most) + " nodes)");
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
    const wordRes clamp(dict.getOrDefault<wordRes>("clamp", wordRes()));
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
