#include "gost/paramset_tables.h"

#include "gost/paramsets.h"

namespace {

struct Entry {
    const R3410ParamSet* curve;
    const R3410BaseRow* rows;
};

const Entry kEntries[] = {
    {&GostR3410_2001_CryptoPro_A_ParamSet, kBaseRowsCryptoProA},
    {&GostR3410_2001_CryptoPro_B_ParamSet, kBaseRowsCryptoProB},
    {&GostR3410_2001_CryptoPro_C_ParamSet, kBaseRowsCryptoProC},
    {&tc26_gost_3410_2012_256_paramSetA, kBaseRowsTc26A},
};

bool SameWords(const uint32_t* a, const uint32_t* b, int n) {
    if (a == b) {
        return true;
    }
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

bool SameCurve(const R3410ParamSet* a, const R3410ParamSet* b) {
    return SameWords(a->p.m, b->p.m, 8) && SameWords(a->q.m, b->q.m, 8) &&
           SameWords(a->a, b->a, 8) && SameWords(a->b, b->b, 8) && SameWords(a->base, b->base, 24);
}

}  // namespace

const R3410BaseRow* R3410FindBaseTable(const R3410ParamSet* params) {
    for (const Entry& e : kEntries) {
        if (SameCurve(params, e.curve)) {
            return e.rows;
        }
    }
    return nullptr;
}
