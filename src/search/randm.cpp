// The 16-bit linear congruential generator of the direction search:
// multiplier 5761, increment 999, modulus 65536.
#include "../fp_strict.h"

#include "../exports.h"
#include "search.h"

namespace quorvane {

void randm(int& seed, double& u)
{
    // States outside 0..65535 are never produced from 0; wrapping keeps any
    // state's next one defined.
    int t = add32(mul32(seed, 5761), 999);
    seed = t % 65536;  // remainder with the sign of t
    u = seed * 0x1p-16;
}

int draw_row(int& seed, int nu)
{
    double u;
    randm(seed, u);
    int c = static_cast<int>(nu * u + 1.0);
    return c > nu ? nu : c;
}

} // namespace quorvane

extern "C" void randm_(QUORVANE_PARAMETERS(randm)) { quorvane::randm(*ISEED, *U); }
