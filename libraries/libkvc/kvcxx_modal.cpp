/*
** kvcxx_modal.cpp: KVCModal, a modal coupling as an object.
**
** The life-cycle operations map onto kvc_modal_init, the negotiation
** request, get_motion, put_forces and destroy; the per-mode accessors give
** 1-based, checked access to q, qP and p in the record's one buffer m.
*/
#include "kvcxx.h"

#include <cstdlib>
#include <cstring>

#include "kvcxx_int.h"

KVCModal::KVCModal()
{
    std::memset(&modal, 0, sizeof modal);
}

KVCModal::KVCModal(Rot refnode, unsigned int modes)
{
    std::memset(&modal, 0, sizeof modal);
    if (Initialize(refnode, modes) != 0) {
        std::abort();
    }
}

KVCModal::~KVCModal()
{
    Close();
    /* As for KVCNodal: a coupling given up before READY releases its
    ** buffer, and what its own connect attempt set up, as well. */
    if (GetStatus() == INITIALIZED || GetStatus() == CONNECTED) {
        kvc_modal_destroy(&modal);
    }
}

kvc_t *KVCModal::GetBasePtr() const
{
    return &modal.kvc;
}

kvc_refnode_head_t *KVCModal::GetRefNodePtr() const
{
    return reinterpret_cast<kvc_refnode_head_t *>(&modal);
}

KVCType KVCModal::GetType() const
{
    return KVC_MODAL;
}

int KVCModal::Initialize(Rot refnode, unsigned int modes)
{
    if (GetStatus() != NOT_INITIALIZED) {
        return -1;
    }
    std::memset(&modal, 0, sizeof modal);
    int rc = kvc_modal_init(&modal, refnode != NONE, modes);
    if (rc == 0) {
        SetStatus(INITIALIZED);
    }
    return rc;
}

int KVCModal::Negotiate() const
{
    if (GetStatus() != CONNECTED) {
        return -1;
    }
    int rc = kvc_modal_negotiate_request(&modal);
    if (rc == 0) {
        SetStatus(READY);
    }
    return rc;
}

int KVCModal::PutForces(bool last) const
{
    if (GetStatus() != READY) {
        return -1;
    }
    return kvc_modal_put_forces(&modal, last ? 1 : 0);
}

int KVCModal::GetMotion() const
{
    if (GetStatus() != READY) {
        return -1;
    }
    return kvc_modal_get_motion(&modal);
}

int KVCModal::Close() const
{
    if (GetStatus() != READY) {
        return -1;
    }
    int rc = kvc_modal_destroy(&modal);
    SetStatus(CLOSED);
    return rc;
}

/* ---- Per mode ---------------------------------------------------------- */

double *KVCModal::ModeValue(unsigned base, uint32_t k) const
{
    KVCXX_RANGE(k >= 1 && k <= modal.modes);
    return modal.m + static_cast<size_t>(base) * modal.modes + (k - 1);
}

unsigned int KVCModal::GetModes() const
{
    KVCXX_REQUIRE_READY();
    return modal.modes;
}

const double *KVCModal::GetQ() const
{
    KVCXX_REQUIRE_READY();
    return modal.m;
}

const double *KVCModal::GetQP() const
{
    KVCXX_REQUIRE_READY();
    return modal.m == nullptr ? nullptr : modal.m + modal.modes;
}

double *KVCModal::GetP() const
{
    KVCXX_REQUIRE_READY();
    return modal.m == nullptr ? nullptr : modal.m + 2 * static_cast<size_t>(modal.modes);
}

const double &KVCModal::Q(uint32_t k) const
{
    KVCXX_REQUIRE_READY();
    return *ModeValue(0, k);
}

const double &KVCModal::QP(uint32_t k) const
{
    KVCXX_REQUIRE_READY();
    return *ModeValue(1, k);
}

const double &KVCModal::P(uint32_t k) const
{
    KVCXX_REQUIRE_READY();
    return *ModeValue(2, k);
}

double &KVCModal::P(uint32_t k)
{
    return const_cast<double &>(static_cast<const KVCModal *>(this)->P(k));
}
