/*
** kvcxx.h: the object interface of the coupling client library.
**
** KVCBase keeps the coupling's life cycle in order and gives checked,
** 1-based access to the flag word and to the reference node; KVCNodal and
** KVCModal each embed one C record (kvc_nodal_t, kvc_modal_t) and map the
** life-cycle operations onto the library's.  The life cycle is
**
**   NOT_INITIALIZED -Initialize-> INITIALIZED -Init(host, port)-> CONNECTED
**   -Negotiate-> READY (GetMotion/PutForces pairs) -Close-> CLOSED
**
** and every step requires exactly the state before it: in any other state it
** returns -1 and changes nothing.  A step that fails in the library returns
** the library's result and keeps the state.
**
** Accessor misuse (wrong state, absent data, wrong orientation) is a
** programming error of the caller: it is reported like a failed assert(),
** "kvcxx.cpp:<line>: <function>: Assertion `<condition>' failed.", and the
** program aborts.  The line names the module kvcxx, whichever of its source
** files holds the check (the function tells the class).  The checks are part of the interface, so they stay active
** whatever NDEBUG says.  An index out of range aborts the program silently,
** without touching the record.  Indices count from 1; matrix element (i, j)
** is row i, column j, held column by column.
**
** The coupling operations are const although they advance the state and
** move data through the record: both are the object's mutable state.
** One object, one thread.
*/
#ifndef KVC_KVCXX_H
#define KVC_KVCXX_H

#include <cstdint>

#include "kvc.h"

/* The classes stay visible from a shared object that links the interface;
** its helpers are hidden (see docs/embedding.md). */
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

/* The common head of kvc_nodal_t and kvc_modal_t: the connection record
** followed by the reference-node block. */
struct kvc_refnode_head_t {
    kvc_t kvc;        /* connection record */
    kvc_rigid_t kvcr; /* flag word and reference node */
};

class KVCBase {
public:
    /* Life-cycle states, in the order they are reached. */
    enum Status {
        NOT_INITIALIZED = 0, /* constructed */
        INITIALIZED = 1,     /* Initialize succeeded */
        CONNECTED = 2,       /* Init(host, port) succeeded */
        READY = 3,           /* Negotiate succeeded */
        CLOSED = 4           /* Close in READY */
    };

    /* Orientation forms, with the library's node orientation codes. */
    enum Rot {
        NONE = KVC_ROT_NONE,          /* no orientation */
        THETA = KVC_ROT_THETA,        /* rotation vector */
        MAT = KVC_ROT_MAT,            /* orientation matrix */
        EULER_123 = KVC_ROT_EULER_123 /* Euler angles 1-2-3 */
    };

    /* The virtual operations, in slot order. */
    virtual kvc_t *GetBasePtr() const = 0;                 /* embedded connection record */
    virtual kvc_refnode_head_t *GetRefNodePtr() const = 0; /* same address, as the head */
    virtual KVCType GetType() const = 0;                   /* KVC_NODAL or KVC_MODAL */
    virtual ~KVCBase();
    /* Each requires the state before it (else -1, no effect) and returns
    ** the library's result. */
    virtual int Negotiate() const = 0;          /* CONNECTED -> READY on 0 */
    virtual int PutForces(bool last) const = 0; /* READY; last: step converged */
    virtual int GetMotion() const = 0;          /* READY; nonzero ends the run */
    virtual int Close() const = 0;              /* READY -> CLOSED, releases */

    KVCBase();
    KVCBase(const KVCBase &) = delete; /* the record owns a buffer and a socket */
    KVCBase &operator=(const KVCBase &) = delete;

    /* Options: they live in the embedded record, which Initialize
    ** zero-fills, so set them after Initialize. */
    void SetTimeout(int seconds); /* connect retries; <0 forever, 0 once */
    void SetVerbose(bool on);
    void SetDataAndNext(bool on);
    bool bVerbose() const;
    bool bDataAndNext() const;
    Status GetStatus() const;
    /* Moves the state without any check; for the derived classes' life-cycle
    ** operations, which are const. */
    void SetStatus(Status s) const;
    /* The last command exchanged (an ESCmd value). */
    uint8_t GetCmd() const;

    /* Local sockets are not supported: always -1. */
    int Init(const char *path);
    /* INITIALIZED -> CONNECTED when kvc_inet_init returns 0; its result
    ** (-1 without an attempt in any other state).  May be retried after a
    ** failure: the socket a failed attempt left open is closed first. */
    int Init(const char *host, unsigned short port);
    /* Keep-alive probing on the connection, so that a wait for a solver
    ** whose host vanished ends within about a minute: kvc_keepalive's
    ** result (each value 0 or less takes its default).  CONNECTED or READY;
    ** -1 without effect in any other state. */
    int KeepAlive(int idle = 0, int interval = 0, int count = 0);

    /* Flag word; status at least INITIALIZED. */
    Rot GetRot() const; /* node orientation */
    bool bRefNode() const;
    Rot GetRefNodeRot() const; /* reference-node orientation */
    bool bAccelerations() const;
    bool bLabels() const;

    /* Reference node; status READY and the conditions of each block.  The
    ** array getters give the block's first value; element accessors take
    ** components 1 to 3.  The labels need labels on and a reference node. */
    uint32_t GetRefNodeKinematicsLabel() const;
    uint32_t KinematicsLabel() const;
    const double *GetRefNodeX() const;
    const double *GetRefNodeR() const;        /* GetRefNodeRot() == MAT */
    const double *GetRefNodeTheta() const;    /* GetRefNodeRot() == THETA */
    const double *GetRefNodeEuler123() const; /* GetRefNodeRot() == EULER_123 */
    const double *GetRefNodeXP() const;
    const double *GetRefNodeOmega() const;  /* GetRefNodeRot() != NONE */
    const double *GetRefNodeXPP() const;    /* bAccelerations() */
    const double *GetRefNodeOmegaP() const; /* orientation and accelerations */
    const double &X(uint8_t i) const;
    const double &R(uint8_t i, uint8_t j) const;
    const double &Theta(uint8_t i) const;
    const double &Euler123(uint8_t i) const;
    const double &XP(uint8_t i) const;
    const double &Omega(uint8_t i) const;
    const double &XPP(uint8_t i) const;
    const double &OmegaP(uint8_t i) const;
    uint32_t GetRefNodeDynamicsLabel() const;
    const uint32_t &DynamicsLabel() const;
    uint32_t &DynamicsLabel();
    double *GetRefNodeF() const;
    double *GetRefNodeM() const; /* GetRefNodeRot() != NONE */
    const double &F(uint8_t i) const;
    double &F(uint8_t i);
    const double &M(uint8_t i) const; /* GetRefNodeRot() != NONE */
    double &M(uint8_t i);

protected:
    /* The reference-node block inside the embedded record. */
    kvc_rigid_t *Rigid() const;
    /* The flag word (unchecked). */
    uint32_t Flags() const;
    /* The double at index k + off of the reference-node buffer, after the
    ** caller checked that the block (index k) is present. */
    double *RefValue(int32_t k, unsigned off) const;

private:
    mutable Status status; /* life-cycle state */
};

class KVCNodal : public KVCBase {
public:
    kvc_t *GetBasePtr() const override;
    kvc_refnode_head_t *GetRefNodePtr() const override;
    KVCType GetType() const override; /* KVC_NODAL */
    ~KVCNodal() override;             /* Close(); also releases before READY */
    int Negotiate() const override;
    int PutForces(bool last) const override;
    int GetMotion() const override;
    int Close() const override;

    /* NOT_INITIALIZED, with a zero-filled record. */
    KVCNodal();
    /* Initialize with these arguments; a failure aborts the program. */
    KVCNodal(Rot refnoderot, unsigned int nodes, bool labels, Rot rot, bool accels);
    /*
    ** Requires NOT_INITIALIZED (else -1).  Zero-fills the record (options
    ** set before are lost) and lays it out with kvc_nodal_init: a reference
    ** node unless refnoderot is NONE, with that orientation; nodes in
    ** orientation rot.  0 moves to INITIALIZED; -1 after the library's
    ** message keeps NOT_INITIALIZED.
    */
    int Initialize(Rot refnoderot, unsigned int nodes, bool labels, Rot rot, bool accels);

    /* Reference-node members hidden by the per-node ones below. */
    uint32_t KinematicsLabel() const { return KVCBase::KinematicsLabel(); }
    const double &X(uint8_t i) const { return KVCBase::X(i); }
    const double &R(uint8_t i, uint8_t j) const { return KVCBase::R(i, j); }
    const double &Theta(uint8_t i) const { return KVCBase::Theta(i); }
    const double &Euler123(uint8_t i) const { return KVCBase::Euler123(i); }
    const double &XP(uint8_t i) const { return KVCBase::XP(i); }
    const double &Omega(uint8_t i) const { return KVCBase::Omega(i); }
    const double &XPP(uint8_t i) const { return KVCBase::XPP(i); }
    const double &OmegaP(uint8_t i) const { return KVCBase::OmegaP(i); }
    const uint32_t &DynamicsLabel() const { return KVCBase::DynamicsLabel(); }
    uint32_t &DynamicsLabel() { return KVCBase::DynamicsLabel(); }
    const double &F(uint8_t i) const { return KVCBase::F(i); }
    double &F(uint8_t i) { return KVCBase::F(i); }
    const double &M(uint8_t i) const { return KVCBase::M(i); }
    double &M(uint8_t i) { return KVCBase::M(i); }

    /* Per node; READY (GetNodes: INITIALIZED) and the block's conditions.
    ** The node addresses GetX(n) ... GetOmegaP(n) are not range-checked;
    ** every element accessor, label accessor, GetF(n) and GetM(n) checks
    ** 1 <= n <= GetNodes() and 1 <= i, j <= 3. */
    unsigned int GetNodes() const;
    const uint32_t *GetKinematicsLabel() const; /* bLabels() */
    const double *GetX() const;
    const double *GetR() const;        /* GetRot() == MAT */
    const double *GetTheta() const;    /* GetRot() == THETA */
    const double *GetEuler123() const; /* GetRot() == EULER_123 */
    const double *GetXP() const;
    const double *GetOmega() const;  /* GetRot() != NONE */
    const double *GetXPP() const;    /* bAccelerations() */
    const double *GetOmegaP() const; /* orientation and accelerations */
    const double *GetX(uint32_t n) const;
    const double *GetR(uint32_t n) const;
    const double *GetTheta(uint32_t n) const;
    const double *GetEuler123(uint32_t n) const;
    const double *GetXP(uint32_t n) const;
    const double *GetOmega(uint32_t n) const;
    const double *GetXPP(uint32_t n) const;
    const double *GetOmegaP(uint32_t n) const;
    const double &X(uint32_t n, uint8_t i) const;
    const double &XP(uint32_t n, uint8_t i) const;
    const double &R(uint32_t n, uint8_t i, uint8_t j) const;
    const double &Theta(uint32_t n, uint8_t i) const;
    const double &Euler123(uint32_t n, uint8_t i) const;
    const double &Omega(uint32_t n, uint8_t i) const;
    const double &XPP(uint32_t n, uint8_t i) const;
    const double &OmegaP(uint32_t n, uint8_t i) const;
    uint32_t GetKinematicsLabel(uint32_t n) const; /* bLabels() */
    uint32_t KinematicsLabel(uint32_t n) const;    /* bLabels() */
    uint32_t *GetDynamicsLabel() const;            /* bLabels() */
    const uint32_t &DynamicsLabel(uint32_t n) const;
    uint32_t &DynamicsLabel(uint32_t n);
    double *GetF() const;
    double *GetM() const; /* GetRot() != NONE */
    double *GetF(uint32_t n) const;
    double *GetM(uint32_t n) const;
    const double &F(uint32_t n, uint8_t i) const;
    double &F(uint32_t n, uint8_t i);
    const double &M(uint32_t n, uint8_t i) const; /* GetRot() != NONE */
    double &M(uint32_t n, uint8_t i);

private:
    /* Value i of node n in a 3-value array, after the range checks. */
    double *NodeValue(double *a, uint32_t n, uint8_t i) const;

    mutable kvc_nodal_t nodal; /* the coupling record, owned */
};

class KVCModal : public KVCBase {
public:
    kvc_t *GetBasePtr() const override;
    kvc_refnode_head_t *GetRefNodePtr() const override;
    KVCType GetType() const override; /* KVC_MODAL */
    ~KVCModal() override;             /* Close(); also releases before READY */
    int Negotiate() const override;
    int PutForces(bool last) const override;
    int GetMotion() const override;
    int Close() const override;

    /* NOT_INITIALIZED, with a zero-filled record. */
    KVCModal();
    /* Initialize with these arguments; a failure aborts the program. */
    KVCModal(Rot refnode, unsigned int modes);
    /*
    ** Requires NOT_INITIALIZED (else -1).  Zero-fills the record and lays
    ** it out with kvc_modal_init: a reference node unless refnode is NONE,
    ** always with the matrix orientation.  0 moves to INITIALIZED.
    */
    int Initialize(Rot refnode, unsigned int modes);

    /* The reference-node members, declared again as in KVCNodal. */
    uint32_t KinematicsLabel() const { return KVCBase::KinematicsLabel(); }
    const double &X(uint8_t i) const { return KVCBase::X(i); }
    const double &R(uint8_t i, uint8_t j) const { return KVCBase::R(i, j); }
    const double &Theta(uint8_t i) const { return KVCBase::Theta(i); }
    const double &Euler123(uint8_t i) const { return KVCBase::Euler123(i); }
    const double &XP(uint8_t i) const { return KVCBase::XP(i); }
    const double &Omega(uint8_t i) const { return KVCBase::Omega(i); }
    const double &XPP(uint8_t i) const { return KVCBase::XPP(i); }
    const double &OmegaP(uint8_t i) const { return KVCBase::OmegaP(i); }
    const uint32_t &DynamicsLabel() const { return KVCBase::DynamicsLabel(); }
    uint32_t &DynamicsLabel() { return KVCBase::DynamicsLabel(); }
    const double &F(uint8_t i) const { return KVCBase::F(i); }
    double &F(uint8_t i) { return KVCBase::F(i); }
    const double &M(uint8_t i) const { return KVCBase::M(i); }
    double &M(uint8_t i) { return KVCBase::M(i); }

    /* Per mode; all READY; k from 1 to GetModes(), else the program
    ** aborts. */
    unsigned int GetModes() const;
    const double *GetQ() const;  /* coordinates */
    const double *GetQP() const; /* rates */
    double *GetP() const;        /* generalised forces */
    const double &Q(uint32_t k) const;
    const double &QP(uint32_t k) const;
    const double &P(uint32_t k) const;
    double &P(uint32_t k);

private:
    /* Position base + k - 1 of m, after the checks. */
    double *ModeValue(unsigned base, uint32_t k) const;

    mutable kvc_modal_t modal; /* the coupling record, owned */
};

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif /* KVC_KVCXX_H */
