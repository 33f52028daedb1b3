#include "gost/paramsets.h"

const R3410ParamSetEntry ellipse[9] = {
    {840, &GostR3410_2001_CryptoPro_A_ParamSet},    {841, &GostR3410_2001_CryptoPro_B_ParamSet},
    {842, &GostR3410_2001_CryptoPro_C_ParamSet},    {843, &GostR3410_2001_CryptoPro_XchA_ParamSet},
    {844, &GostR3410_2001_CryptoPro_XchB_ParamSet}, {1148, &tc26_gost_3410_2012_256_paramSetA},
    {1184, &tc26_gost_3410_2012_256_paramSetB},     {1185, &tc26_gost_3410_2012_256_paramSetC},
    {1186, &tc26_gost_3410_2012_256_paramSetD},
};

const R3410ParamSet* R34101_SelectParams(int nid) {
    for (const R3410ParamSetEntry& e : ellipse) {
        if (e.nid == nid) {
            return e.params;
        }
    }
    return nullptr;
}
