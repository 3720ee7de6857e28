/*
** netpeer_nodes_obj_ftn.cpp: the by-reference entry points of the
** object-variant nodal peer.
**
** A Fortran driver works the coupling object set up by test_init one call
** at a time: tdata_ tells it the coupling's shape, trecv_ receives the
** kinematics, tforce_ hands it the configured loads and tsend_ writes loads
** into the object and sends them.  Everything goes through the object's
** 1-based accessors; values are converted between double and single
** precision on the way.  The input and output files play no part here.
*/
#include "netpeer_nodes_obj.h"
#include "netpeer_nodes_obj_int.h"

#include <cstdio>

using namespace netpeer_nodes_obj;

void tdata_(int32_t *REFNODE, int32_t *NODES, int32_t *ROT, int32_t *ITERS, int32_t *VERB, int32_t *RC_P)
{
    switch (kvc->GetRot()) {
    case KVCBase::MAT:
        *ROT = 0;
        break;
    case KVCBase::THETA:
        *ROT = 1;
        break;
    case KVCBase::EULER_123:
        *ROT = 2;
        break;
    case KVCBase::NONE:
        *RC_P = 1;
        return;
    }
    if (kvc->bLabels() || kvc->bAccelerations()) {
        *RC_P = 1;
        return;
    }
    *REFNODE = kvc->bRefNode() ? 1 : 0;
    *NODES = static_cast<int32_t>(kvc->GetNodes());
    *VERB = kvc->bVerbose() ? 1 : 0;
    *ITERS = iters;
}

void tforce_(float *RF, float *RM, float *NF, float *NM)
{
    netpeer_common::configured_loads(settings, RF, RM, NF, NM);
}

void tsend_(float *RF, float *RM, float *NF, float *NM, int32_t *CONVERGED_P, int32_t *RC_P)
{
    if (kvc->bRefNode()) {
        for (uint8_t i = 1; i <= 3; i++) {
            kvc->F(i) = RF[i - 1];
            kvc->M(i) = RM[i - 1];
        }
    }
    const bool moments = kvc->GetRot() != KVCBase::NONE;
    const uint32_t count = kvc->GetNodes();
    for (uint32_t k = 1; k <= count; k++) {
        for (uint8_t i = 1; i <= 3; i++) {
            kvc->F(k, i) = NF[3 * (k - 1) + i - 1];
            if (moments)
                kvc->M(k, i) = NM[3 * (k - 1) + i - 1];
        }
    }
    *RC_P = kvc->PutForces(*CONVERGED_P != 0) != 0 ? 1 : 0;
}

void trecv_(float *RX, float *RR, float *RXP, float *ROMEGA, float *NX, float *NR, float *NXP, float *NOMEGA,
            int32_t *RC_P)
{
    /* Whatever the library printed about this exchange comes before the
    ** driver's own lines. */
    const int rc = kvc->GetMotion();
    std::fflush(stdout);
    if (rc != 0) {
        *RC_P = 1;
        return;
    }
    const KVCBase::Rot form = kvc->GetRot();
    if (kvc->bRefNode()) {
        for (uint8_t i = 1; i <= 3; i++)
            RX[i - 1] = static_cast<float>(kvc->X(i));
        switch (form) {
        case KVCBase::MAT:
            for (uint8_t j = 1; j <= 3; j++) {
                for (uint8_t i = 1; i <= 3; i++)
                    RR[(i - 1) + 3 * (j - 1)] = static_cast<float>(kvc->R(i, j));
            }
            break;
        case KVCBase::THETA:
            for (uint8_t i = 1; i <= 3; i++)
                RR[i - 1] = static_cast<float>(kvc->Theta(i));
            break;
        case KVCBase::EULER_123:
            for (uint8_t i = 1; i <= 3; i++)
                RR[i - 1] = static_cast<float>(kvc->Euler123(i));
            break;
        case KVCBase::NONE:
            *RC_P = 1;
            return;
        }
        for (uint8_t i = 1; i <= 3; i++) {
            RXP[i - 1] = static_cast<float>(kvc->XP(i));
            ROMEGA[i - 1] = static_cast<float>(kvc->Omega(i));
        }
    }
    const uint32_t count = kvc->GetNodes();
    for (uint32_t k = 1; k <= count; k++) {
        const size_t b = 3 * static_cast<size_t>(k - 1);
        for (uint8_t i = 1; i <= 3; i++)
            NX[b + i - 1] = static_cast<float>(kvc->X(k, i));
        switch (form) {
        case KVCBase::MAT:
            for (uint8_t j = 1; j <= 3; j++) {
                for (uint8_t i = 1; i <= 3; i++)
                    NR[9 * static_cast<size_t>(k - 1) + (i - 1) + 3 * (j - 1)] = static_cast<float>(kvc->R(k, i, j));
            }
            break;
        case KVCBase::THETA:
            for (uint8_t i = 1; i <= 3; i++)
                NR[b + i - 1] = static_cast<float>(kvc->Theta(k, i));
            break;
        case KVCBase::EULER_123:
            for (uint8_t i = 1; i <= 3; i++)
                NR[b + i - 1] = static_cast<float>(kvc->Euler123(k, i));
            break;
        case KVCBase::NONE:
            *RC_P = 1;
            return;
        }
        for (uint8_t i = 1; i <= 3; i++) {
            NXP[b + i - 1] = static_cast<float>(kvc->XP(k, i));
            NOMEGA[b + i - 1] = static_cast<float>(kvc->Omega(k, i));
        }
    }
    *RC_P = 0;
}
